# make test  - install what is missing, build, install into .Rlib, run the tests
# make demo  - the same set-up, then print a few real answers
# make bench - the same set-up, then time the routines against plain R
# make sanitize - the tests on a build with ASan, UBSan and checked std::vector
# make fuzz N=100000 - malformed calls of every routine on the sanitized build
R_LIB   := $(CURDIR)/.Rlib
SAN_LIB := $(CURDIR)/.Rlib-sanitize
R_DEPS  := Rcpp testthat mvtnorm callr progressr withr
RSCRIPT := R_LIBS=$(R_LIB) Rscript --vanilla

.PHONY: test demo bench deps install check clean sanitize fuzz

deps:
	@mkdir -p $(R_LIB)
	@bash tools/install-deps.sh $(R_LIB) $(R_DEPS)

install: deps
	@R CMD INSTALL --library=$(R_LIB) . >$(R_LIB)/install.log 2>&1 \
	  || { cat $(R_LIB)/install.log; exit 1; }
	@echo "installed Corvantelis into $(R_LIB)"

test: install
	@$(RSCRIPT) tools/run-tests.R $(R_LIB)

demo: install
	@$(RSCRIPT) tools/demo.R $(R_LIB)

bench: install
	@$(RSCRIPT) bench/run.R $(R_LIB)

sanitize: deps
	@bash tools/sanitize.sh $(R_LIB) $(SAN_LIB)

N ?= 10000
SEED ?= 1
fuzz: deps
	@bash tools/sanitize.sh $(R_LIB) $(SAN_LIB) install
	@bash tools/fuzz.sh $(R_LIB) $(SAN_LIB) $(N) $(SEED)

check: deps
	@rm -rf Corvantelis_*.tar.gz Corvantelis.Rcheck
	@R_LIBS=$(R_LIB) R CMD build . && R_LIBS=$(R_LIB) R CMD check --no-manual Corvantelis_*.tar.gz

clean:
	@rm -rf $(R_LIB) $(SAN_LIB) $(SAN_LIB).build Corvantelis_*.tar.gz Corvantelis.Rcheck
	@find src -name '*.o' -o -name '*.so' | xargs rm -f
