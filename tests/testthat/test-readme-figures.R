# The README's figures are drawn by `make readme`, which writes the checksums
# of the sources that draw them beside them (tools/readme-figures.R). Here
# they are recomputed from the source tree: the figures are stale when the
# plotting code or README.Rmd changed since. Only in the source tree (not
# under R CMD check, where the sources are not there).

source_root <- function() normalizePath(file.path("..", ".."), mustWork = FALSE)

skip_outside_source_tree <- function(root) {
  tool <- file.path(root, "tools", "readme-figures.R")
  skip_if_not(file.exists(tool) && file.exists(file.path(root, "README.Rmd")),
              "not in the package's source tree")
}

test_that("the README's figures were drawn by the current plotting code and README.Rmd", {
  root <- source_root()
  skip_outside_source_tree(root)
  fingerprint <- new.env()
  sys.source(file.path(root, "tools", "readme-figures.R"), envir = fingerprint)

  stored_path <- file.path(root, fingerprint$readme_fingerprint_path)
  stored <- if (file.exists(stored_path)) readLines(stored_path) else character(0)
  current <- fingerprint$readme_fingerprint(root)
  changed <- sub("^[0-9a-f]+  ", "", setdiff(union(current, stored), intersect(current, stored)))
  expect(length(changed) == 0,
         sprintf(paste("The figures under man/figures/ are older than %s: run `make readme`",
                       "and commit README.md and man/figures/."),
                 paste(unique(changed), collapse = ", ")))
})

test_that("every figure that README.md shows is under man/figures/", {
  root <- source_root()
  skip_outside_source_tree(root)
  readme <- readLines(file.path(root, "README.md"))
  images <- unlist(regmatches(readme, gregexpr("man/figures/[^)\" `]+[.](png|svg|jpe?g)", readme)))
  expect_gt(length(images), 0)
  missing <- images[!file.exists(file.path(root, images))]
  expect(length(missing) == 0,
         sprintf("README.md shows %s, which is not there: run `make readme`.",
                 paste(missing, collapse = ", ")))
})
