# The decisions' look: colours that stay apart for colour-blind readers,
# and line types and shapes that tell decisions apart in greyscale print.

test_that("decision colours stay apart under common colour-vision deficiencies", {
  skip_if_not_installed("colorspace")
  style <- Corvantelis:::decision_style
  views <- list(normal = identity, deutan = colorspace::deutan, protan = colorspace::protan,
                tritan = colorspace::tritan)
  # Smallest CIELAB distance between two colours as seen: among the three
  # decisions, and from the mark of a conflict (which has its own shape too).
  closest <- function(colours) {
    vapply(views, function(view) {
      seen <- colorspace::hex2RGB(view(colours))
      min(stats::dist(colorspace::coords(methods::as(seen, "LAB"))))
    }, 0)
  }
  decisions <- closest(style$colour[1:3])
  expect_true(all(decisions > 30), label = paste(names(decisions), round(decisions), collapse = ", "))
  with_conflict <- closest(style$colour[1:4])
  expect_true(all(with_conflict > 15),
              label = paste(names(with_conflict), round(with_conflict), collapse = ", "))
  # Greyscale print relies on line types and shapes, one of each per decision.
  expect_false(anyDuplicated(style$linetype) > 0)
  expect_false(anyDuplicated(style$shape) > 0)
})

test_that("decision scales list only the decisions that occur", {
  scales <- Corvantelis:::decision_scales(c("Go", "No-Go"))
  expect_length(scales, 4)
  for (scale in scales) expect_identical(scale$get_limits(), c("Go", "No-Go"))
})

test_that("early stops are lighter shades of their decisions' colours, apart from every other mark", {
  skip_if_not_installed("colorspace")
  style <- Corvantelis:::decision_style
  colour <- function(outcome) style$colour[style$outcome == outcome]
  hcl <- function(outcome) colorspace::coords(methods::as(colorspace::hex2RGB(colour(outcome)),
                                                           "polarLUV"))
  for (pair in list(c("Stop for efficacy", "Go"), c("Stop for futility", "No-Go"))) {
    stop <- hcl(pair[1])
    decision <- hcl(pair[2])
    # The same hue (or none, for black), lighter by a clear step.
    if (decision[, "C"] > 20) expect_lt(abs(stop[, "H"] - decision[, "H"]), 10)
    else expect_lt(stop[, "C"], 5)
    expect_gt(stop[, "L"] - decision[, "L"], 20)
  }
  # No two marks of the plots share a colour.
  expect_false(anyDuplicated(style$colour) > 0)
  # The legend reads Go, Consider, No-Go, then the stops, whatever the order
  # in which the outcomes occur.
  scales <- Corvantelis:::decision_scales(c("Stop for futility", "No-Go", "Go",
                                            "Stop for efficacy", "Consider"))
  expect_identical(scales[[1]]$get_limits(), c("Go", "Consider", "No-Go", "Stop for efficacy",
                                                "Stop for futility"))
})
