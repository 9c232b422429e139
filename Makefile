# make test  - install what is missing, build, install into .Rlib, run the tests
# make demo  - the same set-up, then print a few real answers
# make bench - the same set-up, then time the routines against plain R
R_LIB   := $(CURDIR)/.Rlib
R_DEPS  := Rcpp testthat mvtnorm callr progressr withr ggplot2 knitr rmarkdown png
RSCRIPT := R_LIBS=$(R_LIB) Rscript --vanilla

.PHONY: test demo bench deps install check clean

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

check: deps
	@rm -rf Corvantelis_*.tar.gz Corvantelis.Rcheck
	@R_LIBS=$(R_LIB) R CMD build . && R_LIBS=$(R_LIB) R CMD check --no-manual Corvantelis_*.tar.gz

clean:
	@rm -rf $(R_LIB) Corvantelis_*.tar.gz Corvantelis.Rcheck
	@find src -name '*.o' -o -name '*.so' | xargs rm -f
