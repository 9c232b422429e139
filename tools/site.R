# Builds the website of the package (reference and articles) into site/
# with pkgdown, from the package installed in the library on R_LIBS: the
# examples and the article run with that build, and nothing is compiled
# again. pkgdown stops when an exported topic is missing from the reference
# index in _pkgdown.yml.
pkgdown::build_site(".", install = FALSE, new_process = FALSE, preview = FALSE,
                    devel = FALSE)
cat("wrote the site into site/ (open site/index.html)\n")
