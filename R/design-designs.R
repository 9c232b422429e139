#' Trial designs: sample sizes, priors and a decision rule
#'
#' A design bundles what operating characteristics need: the endpoint
#' family, the number of patients per arm, the priors of the analysis and
#' the decision rule. Pass it to the family's `oc_*()` function to see how
#' often it says Go, No-Go or Consider under assumed truths, or to the
#' family's `decide_*()` function (as `rule`) to analyse data with its rule
#' and priors. Designs print as a short report.
#'
#' A design compares treatment with a control arm of `n_c` patients, or,
#' when `ref_c` is given, a single treatment arm with a fixed control value.
#' Giving an existing design as `rule` keeps its rule, priors and `ref_c`
#' and sets new sample sizes.
#'
#' @inheritParams decide
#' @param rule A rule from [decision_rule()] ([decision_rule2()] for two
#'   endpoints), or a design of the same family to take the rule, priors
#'   and `ref_c` from.
#' @param n_t Patients on treatment.
#' @param n_c Patients on control; defaults to `n_t`. Not used with `ref_c`.
#' @param label Name of the design in tables and plots; defaults to the
#'   sample sizes, and then follows them when [sample_size()] resizes the
#'   design. A label given is kept as given.
#' @return An object of class `corvantelis_design` (and
#'   `corvantelis_design_<family>`).
#' @seealso [oc_binary()] and its siblings.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' design_binary(rule, n_t = 40)
#' design_binary(rule, n_t = 30, ref_c = 0.2)   # single arm against 20%
#' @name design
#' @order 0
NULL

# ---- the family's methods -------------------------------------------------
#
# Every endpoint family is a design class, corvantelis_design_<family>, and
# defines these methods in its file, design-family-<family>.R. The shared
# verbs (decisions, operating characteristics, reports, interim looks,
# sample sizes) call them and never ask which family they have.

# The classes of a design of a family: the family's own, on which its
# methods are defined, and the class every design shares.
design_class <- function(family) c(paste0("corvantelis_design_", family), "corvantelis_design")

# An empty design of a family, for the family's methods to dispatch on
# before a design exists (the checks of a rule and its priors).
family_prototype <- function(family) structure(list(family = family), class = design_class(family))

# Whether the design's family offers a verb that not every family has: a
# method of the verb's generic for the family's class.
family_has <- function(design, generic) {
  !is.null(utils::getS3method(generic, class(design)[1], optional = TRUE,
                              envir = environment(family_has)))
}

# The family's name in reports and messages ("time-to-event").
family_title <- function(design) UseMethod("family_title")

# The number of endpoints of the family's rules.
rule_endpoints <- function(design) UseMethod("rule_endpoints")
rule_endpoints.corvantelis_design <- function(design) 1L

# The measures of the family's rules, and what a message says about them.
rule_measures <- function(design) UseMethod("rule_measures")
rule_measures.corvantelis_design <- function(design) {
  list(measures = "difference", need = "binary and continuous designs need \"difference\".")
}

# The prior that the family takes when none is given, in the form a user
# gives it, and the prior object of a user's prior argument, checked.
default_prior <- function(design) UseMethod("default_prior")
as_prior <- function(design, x, arg) UseMethod("as_prior")

# The fixed control value of a single-arm comparison, checked (`ref_c` not
# NULL; `rule` the analysis's rule).
check_reference <- function(design, ref_c, rule) UseMethod("check_reference")

# What the fixed control value is, in reports ("response rate").
reference_noun <- function(design) UseMethod("reference_noun")

# Further lines of the design's report, named by their heading.
design_lines <- function(design) UseMethod("design_lines")
design_lines.corvantelis_design <- function(design) character(0)

# ---- building and reporting -----------------------------------------------

new_design <- function(family, rule, n_t, n_c, prior_t, prior_c, ref_c, label, ...) {
  a <- analysis_settings(rule, family, prior_t, prior_c, ref_c)
  n_t <- check_count(n_t, "n_t", lower = 1L)
  if (a$two_arm) {
    n_c <- check_count(n_c %||% n_t, "n_c", lower = 1L)
  } else {
    if (!is.null(n_c)) {
      stop_arg("n_c", "cannot be combined with `ref_c`: a single-arm design has no control arm.",
               class = "combination")
    }
    n_c <- 0L
  }
  if (!is.null(label) && !(is.character(label) && length(label) == 1 && !is.na(label))) {
    stop_arg("label", "must be a single character string.")
  }
  # A label the package makes follows the design's sizes (see
  # size_label()); one the user gives is kept as given.
  design <- structure(c(list(family = family, label = label, label_given = !is.null(label),
                             n_t = n_t, n_c = n_c), a, list(...)),
                      class = design_class(family))
  design$label <- label %||% size_label(design)
  design
}

# The label the package gives a design: its sizes.
size_label <- function(design) {
  if (design$two_arm) sprintf("n = %d/%d", design$n_t, design$n_c)
  else sprintf("n = %d", design$n_t)
}

# The patients of both arms, in doubles: each arm's count is an integer,
# their sum may lie beyond the integer range.
total_patients <- function(design) as.double(design$n_t) + design$n_c

# A whole count for a message, without an exponent.
count_text <- function(x) sprintf("%.0f", x)

#' @export
print.corvantelis_design <- function(x, ...) {
  cat(design_report(x), sep = "\n")
  invisible(x)
}

# The design as report lines: heading, patients, priors, the family's lines
# (trial conduct, say), then the rule.
design_report <- function(design) {
  arms <- if (design$two_arm) "Two-arm" else "Single-arm"
  heading <- sprintf("%s %s design \"%s\"", arms, family_title(design), design$label)
  lines <- design_items(design)
  c(heading, sprintf("  %-10s %s", paste0(names(lines), ":"), lines),
    paste0("  ", rule_heading(design$rule)), paste0("    ", rule_lines(design$rule)))
}

# The design's own lines of its report (patients, priors, the family's
# further lines), named by their heading.
design_items <- function(design) {
  patients <- if (design$two_arm) {
    sprintf("%d on treatment, %d on control", design$n_t, design$n_c)
  } else {
    sprintf("%d on treatment, against a fixed control %s", design$n_t, reference_text(design))
  }
  c(Patients = patients, Priors = priors_text(design), design_lines(design))
}

reference_text <- function(design) {
  paste(reference_noun(design), "of", paste(format_number(design$ref_c), collapse = "/"))
}

priors_text <- function(design) {
  if (!design$two_arm) return(prior_text(design$prior_t))
  if (identical(design$prior_t, design$prior_c)) {
    return(paste(prior_text(design$prior_t), "on each arm"))
  }
  sprintf("%s on treatment, %s on control", prior_text(design$prior_t),
          prior_text(design$prior_c))
}
