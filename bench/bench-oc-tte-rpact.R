# Validation and speed of the time-to-event operating characteristics against rpact's
# simulation of the same design: 200 patients (1:1) entering uniformly over
# 12 months, exponential events, exponential dropout of 5% (or 10%) per
# year, analysis at a target number of events. Compared: events at the
# analysis, mean calendar time of the analysis, the share of trials that
# never reach the target, and the rejection rate of a comparable rule (Go
# when P(HR < 1) >= 0.975 under vague gamma priors, against rpact's
# one-sided log-rank test at level 0.025). Both sides are simulations: the
# column "diff / se" is their difference in units of its Monte Carlo
# standard error. The share short of the target also has a closed form,
# shown as "exact": followed for ever, each patient has an event with
# probability lambda / (lambda + dropout hazard), independently, so the
# events a trial can ever see are a sum of two binomials. rpact's count of
# trials that miss their target also holds those whose last event is the
# target-th (its share is P(events <= target), as this closed form shows),
# so on the share short of target "diff / se" is biased against rpact by
# P(events = target).
if (!requireNamespace("rpact", quietly = TRUE)) {
  cat("rpact is not installed; skipped.\n")
} else {
  n_sim <- 4000
  compare <- function(label, target, dropout_year, lambda_t, lambda_c = 0.05) {
    dropout_hazard <- -log(1 - dropout_year) / 12
    rule <- decision_rule(go_theta = 1, go_prob = 0.975, measure = "hazard_ratio")
    design <- design_tte(rule, n_t = 100, n_c = 100, accrual_times = c(0, 12),
                         dropout_starts = 0, dropout_hazards = dropout_hazard,
                         target_events = target)
    set.seed(1)
    ours <- oc_tte(design, hazard_t = lambda_t, hazard_c = lambda_c, n_sim = n_sim)
    theirs <- suppressWarnings(rpact::getSimulationSurvival(
      rpact::getDesignGroupSequential(kMax = 1, alpha = 0.025, sided = 1),
      lambda1 = lambda_t, lambda2 = lambda_c, directionUpper = FALSE, accrualTime = c(0, 12),
      maxNumberOfSubjects = 200, plannedEvents = target, dropoutRate1 = dropout_year,
      dropoutRate2 = dropout_year, dropoutTime = 12, maxNumberOfIterations = n_sim, seed = 1))
    short <- as.vector(theirs$eventsNotAchieved)
    never_enough <- function(lambda) {
      events <- stats::convolve(stats::dbinom(0:100, 100, lambda / (lambda + dropout_hazard)),
                                rev(stats::dbinom(0:100, 100, lambda_c / (lambda_c + dropout_hazard))),
                                type = "open")
      sum(events[seq_len(target)])
    }
    rows <- list()
    for (i in seq_along(lambda_t)) {
      hr <- format(lambda_t[i] / lambda_c, digits = 3)
      se_share <- sqrt(2 * max(short[i] * (1 - short[i]), 1 / n_sim) / n_sim)
      rows[[length(rows) + 1]] <- c(paste(label, "HR", hr, "short of target"),
                                    ours$p_short_of_target[i], short[i], se_share,
                                    never_enough(lambda_t[i]))
      if (short[i] == 0) {
        reject <- theirs$overallReject[i]
        rows[[length(rows) + 1]] <- c(paste(label, "HR", hr, "P(Go) / rejection"),
                                      ours$p_go[i], reject,
                                      sqrt(2 * max(reject * (1 - reject), 1 / n_sim) / n_sim), NA)
        rows[[length(rows) + 1]] <- c(paste(label, "HR", hr, "events at analysis"),
                                      ours$mean_events[i], theirs$eventsPerStage[1, i], NA, NA)
        rows[[length(rows) + 1]] <- c(paste(label, "HR", hr, "mean analysis time"),
                                      ours$mean_analysis_time[i], theirs$analysisTime[1, i], NA,
                                      NA)
      }
    }
    rows
  }
  rows <- c(compare("150 events, 5%/year dropout:", 150, 0.05, c(0.05, 0.04, 0.035)),
            compare("165 events, 10%/year dropout:", 165, 0.10, c(0.05, 0.035)))
  table <- as.data.frame(do.call(rbind, rows), stringsAsFactors = FALSE)
  names(table) <- c("quantity", "Corvantelis", "rpact", "se", "exact")
  for (col in 2:5) table[[col]] <- as.numeric(table[[col]])
  table$"diff / se" <- round((table$Corvantelis - table$rpact) / table$se, 1)
  table$se <- NULL
  table[c(2, 3, 4)] <- lapply(table[c(2, 3, 4)], signif, 4)
  cat(sprintf("%d simulated trials on each side\n", n_sim))
  old <- options(width = 160)
  print(table, row.names = FALSE, right = FALSE)
  options(old)

  # Speed of the whole workflow on rpact's own ground: 400 patients (1:1)
  # entering over 24 months, 10% dropout a year, analysis at 250 events,
  # 10,000 trials, at two hazard ratios and at one. Ours simulates, analyses
  # with the design's gamma posteriors and counts decisions (oc_tte());
  # rpact simulates and applies its log-rank test. Both are timed in
  # alternation (best of 3) on a machine that other jobs may share: the
  # ratios are noisier than the numbers suggest.
  hc <- log(2) / 12
  rule <- decision_rule(go_theta = 1, go_prob = 0.975, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 200, n_c = 200, accrual_times = c(0, 24),
                       dropout_starts = 0, dropout_hazards = -log(0.9) / 12,
                       target_events = 250)
  group_sequential <- rpact::getDesignGroupSequential(kMax = 1, alpha = 0.025, sided = 1)
  cat("\n")
  for (hr in list(c(1, 0.7), 0.7)) {
    times <- best_times_paired(
      oc_tte(design, hazard_t = hr * hc, hazard_c = hc, n_sim = 10000),
      rpact::getSimulationSurvival(group_sequential, lambda1 = hr * hc, lambda2 = hc,
                                   directionUpper = FALSE, accrualTime = c(0, 24),
                                   maxNumberOfSubjects = 400, plannedEvents = 250,
                                   dropoutRate1 = 0.1, dropoutRate2 = 0.1, dropoutTime = 12,
                                   maxNumberOfIterations = 10000, seed = 1), reps = 3)
    report_ratio(sprintf("oc_tte(), 1e4 trials x %d HR", length(hr)), times[1], times[2],
                 "rpact simulation")
    cat(sprintf("%48s rpact / Corvantelis: %.2f\n", "", times[2] / times[1]))
  }
}
