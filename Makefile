# make test   - install what is missing, build, install into .Rlib, run the tests
# make test-current - the same tests on the current releases of the future
#               stack (future, future.apply, parallelly, globals, listenv,
#               progressr, future.batchtools, batchtools) from R's configured
#               repository, installed into .Rlib-current, which goes in front
#               of the other libraries
# make demo   - the same set-up, then print a few real answers
# make bench  - the same set-up, then time the routines against plain R
# make readme - knit README.Rmd into README.md with the installed package,
#               draw its figures afresh into man/figures/ and write the
#               checksums of the code that draws them beside them
#               (tools/readme-figures.R; a test fails when they are stale)
# make site   - the same set-up, then build the reference and articles as a
#               website into site/ (pkgdown), for reading locally; it stops
#               when an exported topic is missing from _pkgdown.yml
# make cluster-demo - the same set-up, then start a one-node Slurm cluster on
#               this machine (installing Debian's slurm-wlm and munge if
#               needed, as root), run a simulation as Slurm jobs through
#               future.batchtools, check it against this session, stop Slurm
# make cluster-demo-current - the same on the current releases of the future
#               stack (as make test-current)
# make check  - R CMD check --as-cran on the built package, without the checks
#               that need the network (incoming, system clock) and without the
#               PDF manual (no LaTeX); the installed library is stripped of the
#               debug information that R's default -g flags put in it
# make sanitize - the tests on a build with ASan, UBSan and checked std::vector
# make fuzz N=100000 SEED=1 - malformed calls of every routine on that build
# make fuzz-design N=500 SEED=1 JOBS=1 - malformed and extreme calls of every
#               exported function and method of the design layer, on the
#               ordinary build, each in a child process under a time and a
#               memory limit; prints a count per kind of finding and a shrunk
#               reproducer of each, and fails when any count is not 0
SHELL   := /bin/bash
R_LIB   := $(CURDIR)/.Rlib
SAN_LIB := $(CURDIR)/.Rlib-sanitize
CUR_LIB := $(CURDIR)/.Rlib-current
FUTURE_STACK := future future.apply parallelly globals listenv progressr future.batchtools \
                batchtools
RSCRIPT := R_LIBS=$(R_LIB) Rscript --vanilla

.PHONY: test test-current demo bench readme site cluster-demo cluster-demo-current deps \
        current-deps install check clean sanitize fuzz fuzz-design

# Every package that DESCRIPTION imports, links to or suggests.
deps:
	@mkdir -p $(R_LIB)
	@bash tools/install-deps.sh $(R_LIB)

current-deps: deps
	@bash tools/install-deps.sh --current $(CUR_LIB) $(FUTURE_STACK)

# Compiling takes a while from a clean tree: name each source as it starts;
# the full output stays in the log.
install: deps
	@echo "building Corvantelis into $(R_LIB) (full output in $(R_LIB)/install.log)"
	@set -o pipefail; R CMD INSTALL --library=$(R_LIB) . 2>&1 | tee $(R_LIB)/install.log \
	  | sed -un -e 's|.* -c \([^ ]*\.cpp\) .*|  compiling \1|p' \
	           -e 's|.* -o \(Corvantelis\.so\) .*|  linking \1|p' \
	  || { cat $(R_LIB)/install.log; exit 1; }
	@echo "installed Corvantelis into $(R_LIB)"

test: install
	@$(RSCRIPT) tools/run-tests.R $(R_LIB)

test-current: install current-deps
	@R_LIBS=$(CUR_LIB):$(R_LIB) Rscript --vanilla tools/run-tests.R $(CUR_LIB) $(R_LIB)

demo: install
	@$(RSCRIPT) tools/demo.R $(R_LIB)

bench: install
	@$(RSCRIPT) bench/run.R $(R_LIB)

cluster-demo: install
	@bash tools/cluster-demo.sh $(R_LIB)

cluster-demo-current: install current-deps
	@bash tools/cluster-demo.sh $(R_LIB) $(CUR_LIB)

sanitize: deps
	@bash tools/sanitize.sh $(R_LIB) $(SAN_LIB)

N ?= 10000
SEED ?= 1
fuzz: deps
	@bash tools/sanitize.sh $(R_LIB) $(SAN_LIB) install
	@bash tools/fuzz.sh $(R_LIB) $(SAN_LIB) $(N) $(SEED)

# The design-layer fuzzer: N calls of seed SEED on JOBS child processes.
fuzz-design: N = 500
fuzz-design: install
	@$(RSCRIPT) tools/fuzz-design.R $(R_LIB) $(N) $(SEED) $(or $(JOBS),1)

readme: install
	@bash tools/install-deps.sh $(R_LIB) knitr rmarkdown
	$(call debian_tool,pandoc,rmarkdown renders the README with it)
	@rm -f man/figures/README-*.png
	@$(RSCRIPT) -e 'rmarkdown::render("README.Rmd", quiet = TRUE)' && echo "wrote README.md"
	@$(RSCRIPT) tools/readme-figures.R

site: install
	@bash tools/install-deps.sh $(R_LIB) pkgdown
	$(call debian_tool,pandoc,pkgdown renders the articles with it)
	@$(RSCRIPT) tools/site.R

# A command-line tool from Debian when it is missing and we may install it:
# $(call debian_tool,command,why it is needed).
define debian_tool
@command -v $(1) >/dev/null 2>&1 || { [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 \
  && echo "installing $(1) from Debian ($(2))" && apt-get update -qq \
  && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(1) >/dev/null; } || true
endef

check: deps
	$(call debian_tool,qpdf,the --as-cran check of the vignette needs it)
	$(call debian_tool,pandoc,rmarkdown builds the vignette with it)
	@rm -rf Corvantelis_*.tar.gz Corvantelis.Rcheck
	@R_LIBS=$(R_LIB) R CMD build . && R_LIBS=$(R_LIB) _R_CHECK_CRAN_INCOMING_REMOTE_=false \
	  _R_CHECK_SYSTEM_CLOCK_=false _R_SHLIB_STRIP_=true R_STRIP_SHARED_LIB="strip --strip-debug" \
	  R CMD check --as-cran --no-manual Corvantelis_*.tar.gz

clean:
	@rm -rf site $(R_LIB) $(CUR_LIB) $(SAN_LIB) $(SAN_LIB).build Corvantelis_*.tar.gz Corvantelis.Rcheck
	@find src -name '*.o' -o -name '*.so' | xargs rm -f
