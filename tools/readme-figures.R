# The fingerprint of the README's figures: the checksums of the sources
# that draw them. File times mean nothing in a fresh clone, so `make readme`
# writes the checksums next to the figures after knitting, and
# tests/testthat/test-readme-figures.R recomputes them from the source tree
# and fails when the figures are older than the code that draws them.
#
#   Rscript tools/readme-figures.R    (from the top of the source tree)
#
# writes the fingerprint; the test sources this file for the functions.

# Where the fingerprint lives, relative to the top of the source tree.
readme_fingerprint_path <- file.path("man", "figures", "README-sources.md5")

# The sources that draw the README's figures: README.Rmd, and the plotting
# code of the package. The README shows an OC plot (R/design-oc-plots.R and
# the shared parts and style, R/design-plot-*.R); a README that shows
# another kind of plot adds the file that draws it here.
readme_figure_sources <- function(root) {
  plot_parts <- list.files(file.path(root, "R"), pattern = "^design-plot-.*[.]R$")
  c("README.Rmd", file.path("R", c("design-oc-plots.R", sort(plot_parts))))
}

# One line per source, "<md5>  <path>", as md5sum(1) writes them, so that
# `md5sum -c man/figures/README-sources.md5` checks them too.
readme_fingerprint <- function(root) {
  sources <- readme_figure_sources(root)
  sums <- unname(tools::md5sum(file.path(root, sources)))
  paste0(sums, "  ", sources)
}

write_readme_fingerprint <- function(root = ".") {
  writeLines(readme_fingerprint(root), file.path(root, readme_fingerprint_path))
}

if (sys.nframe() == 0L) {
  write_readme_fingerprint(".")
  cat("wrote", readme_fingerprint_path, "\n")
}
