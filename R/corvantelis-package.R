#' Corvantelis: posterior and predictive probabilities for two-arm trials
#'
#' Compiled routines for the design and monitoring of clinical trials that
#' compare a treatment with a control. They answer how probable it is, now
#' (posterior) or at the end of the trial (predictive), that the treatment
#' beats the control by more than a threshold, or that two endpoints land in
#' chosen regions.
#'
#' \describe{
#'   \item{Binary endpoints}{[pbetadiff()], [post_regions_binary2()],
#'     [pred_regions_binary2()]}
#'   \item{Continuous endpoints}{[ptdiff()], [ptdiff_regions()],
#'     [regions_continuous2()]}
#'   \item{Time-to-event endpoints}{[psurvdiff()], [phazardratio()], [tte_oc_data()],
#'     [pred_tte()]}
#'   \item{Regions}{[region_mask()], [outcome_mask()], [region_labels()]}
#'   \item{Priors}{[mix_beta()], [mix_gamma()], [mix_conjugate()], [as_mix()],
#'     [posterior_mix()], [robustify()], [ess()], [dmix()], priors from
#'     historical trials: [map_binary()], [map_tte()], [map_continuous()]}
#'   \item{Designs and decisions}{[decision_rule()], [decision_rule2()],
#'     [decide_binary()] and siblings, [design_binary()] and siblings,
#'     [oc_binary()], [oc_continuous()], [oc_tte()], [oc_binary2()],
#'     [oc_continuous2()], [boundary_binary()], [oc_plot_data()]}
#'   \item{Sample size and interim looks}{[sample_size()], [oc_target()],
#'     [ppos_binary()] and siblings, [design_looks()], [oc_looks()],
#'     [decide_look()], [boundary_looks()], [looks_plot_data()],
#'     [design_two_stage()], [decide_interim()], [oc_two_stage()]}
#'   \item{Verbs for a design of any family}{[decide()], [oc()], [ppos()]:
#'     they call the function of the design's family}
#' }
#'
#' The functions of the first four groups compute probabilities from
#' posterior parameters; the design layer of the last three builds on
#' them, one set of methods per endpoint family (see `DEVELOPERS.md` in the
#' package's source repository for where each part lives).
#'
#' @section Scenarios:
#' Every function takes one scenario per element of a vector (or row of a
#' matrix). Per-scenario arguments follow one recycling rule: each holds 1
#' scenario, used for all, or n, n being the largest count; any other count
#' is an error of class `corvantelis_error_length`. As in R's own vectorised
#' functions, an empty argument makes no scenarios and an empty result.
#'
#' An NA (or NaN) in a per-scenario argument gives NA for that scenario only,
#' as R's own distribution functions do; the other scenarios' results do not
#' change. A scenario with NA never reaches the compiled routines, so it
#' draws no random numbers: in the Monte Carlo functions the other
#' scenarios' results are exactly those of the same call without it. Other
#' arguments (thresholds per endpoint, counts, options) refuse NA.
#'
#' Results keep names: a vector result takes the names of the first
#' per-scenario argument that has one name per scenario, a matrix result
#' its row names.
#'
#' @section Random numbers, chunks and parallel runs:
#' The Monte Carlo functions ([ptdiff()] and [ptdiff_regions()] by
#' simulation, [regions_continuous2()] by simulation,
#' [post_regions_binary2()], [tte_oc_data()], [pred_tte()]) and the
#' simulated operating characteristics and interim analyses
#' ([oc_continuous()], [oc_continuous2()], [oc_tte()], [oc_looks()] and
#' [oc_two_stage()] when they simulate, [ppos_tte()], and the posterior draws of
#' [oc_binary2()]) split their work into chunks and run the chunks through the \pkg{future} framework
#' (\pkg{future.apply}), following the plan that the user set with
#' [future::plan()]: one after the other in the R session by default
#' (`plan(sequential)`), on the cores of this machine with
#' `plan(multisession)`, on other machines with `plan(cluster)`, on a batch
#' system (Slurm, SGE, LSF, PBS) with \pkg{future.batchtools}.
#'
#' Each chunk draws from its own L'Ecuyer-CMRG random-number stream, derived
#' as \pkg{future.apply} derives the streams of `future.seed = TRUE`: the
#' user's next uniform draw seeds a L'Ecuyer-CMRG generator (unless the
#' user's generator is one already; then its state is the start), and chunk
#' k draws from the first substream of the k-th stream from there
#' ([parallel::nextRNGStream()], [parallel::nextRNGSubStream()]). Within a
#' chunk the draws follow the order that each function documents. So:
#' \itemize{
#'   \item results repeat exactly after [set.seed()], whatever the plan, the
#'     backend and the number of workers;
#'   \item they are not those of one bare call of the compiled routine made
#'     after the same [set.seed()], which would draw from the user's own
#'     generator;
#'   \item after a call, the user's generator has moved on by two uniform
#'     draws (one seeds the streams), exactly as after
#'     `future.apply::future_lapply(..., future.seed = TRUE)`, however many
#'     chunks the call ran; a call with no chunks (nothing to simulate)
#'     leaves it untouched.
#' }
#'
#' Where the chunks end depends only on the work and on the option
#' `Corvantelis.chunk_draws` (default `1e7`), never on the workers: a chunk
#' covers about that many random draws, a uniform, normal or exponential
#' variate counting 1, a gamma or chi-squared variate 2 and a t variate 4
#' (what they cost, roughly). The default makes a chunk 0.2 to 0.5 s of work
#' on one core (longer in [tte_oc_data()] with many scenarios, whose analyses
#' are not counted, so that the trials do not depend on the scenarios): long
#' enough that sending it to a worker (milliseconds to tens of milliseconds)
#' costs little, short enough that a job of a few minutes keeps 64 workers
#' busy.
#' A scenario whose draws exceed a chunk is split into chunks of its own, so
#' that one scenario with many draws also spreads over the workers. Changing
#' `Corvantelis.chunk_draws` changes the chunks and so the random numbers
#' (the results stay valid, but not identical); keep it fixed to reproduce a
#' result. A call that makes a single chunk runs it in the R session, with
#' the same stream: there is nothing to share out.
#'
#' For `multisession` and `cluster` plans, set
#' `options(socketOptions = "no-delay")` before [future::plan()]: R's
#' sockets otherwise hold back part of each message to a worker until the
#' worker acknowledges the first part, which it may delay by 40 ms: each
#' chunk may wait that long for nothing, a tenth of a chunk of 0.4 s.
#'
#' The option `Corvantelis.chunks_per_future` says how many chunks one
#' future carries to a worker. It changes nothing in the results. Unset, a
#' call with more than four chunks per worker of the plan sends up to four
#' chunks a future, in near-equal groups, and the last two chunks of each
#' worker one a future, so that the time a worker spends between futures
#' counts less and the workers still finish together; otherwise one chunk
#' a future. A batch system, which spends seconds on each job, wants many
#' chunks per job: set the option (for example to 50).
#'
#' The chunks reach the workers through the public interface of
#' \pkg{future} only ([future::future()], [future::resolved()],
#' [future::value()], [future::nbrOfWorkers()]), so any backend of the
#' future framework runs them, and a new future release does not break
#' them. An interrupt (Ctrl-C, Esc) returns at once; each worker of a
#' `multisession` or `cluster` plan finishes the chunks it holds (about 2 s
#' of work at most), and the next call starts on them once they have. The
#' workers are not interrupted themselves: a `multisession` worker
#' interrupted through `future::cancel()` is restarted, which takes longer.
#' With \pkg{future} releases before 1.40 an interrupt that lands while the
#' session waits for a worker's reply (a few milliseconds per future) can
#' leave that worker's connection out of step, and the next call then fails
#' with a `FutureError`; set the plan again (for example
#' `plan(multisession, workers = 2)`) to start fresh workers, or install a
#' current \pkg{future}, which keeps its workers in step.
#'
#' Long simulations report one progress step per chunk through
#' \pkg{progressr} when a handler is enabled (for example with
#' `progressr::handlers(global = TRUE)`, also in a script run by Rscript),
#' from the workers too. An error in a worker reaches the user as the same
#' condition, with its class, message and the user's call; warnings of the
#' compiled routines are relayed as they are. The package must be installed
#' where the workers run: `multisession` workers use the library paths of
#' the R session; for `cluster` and batch workers, install it on those
#' machines or pass its library (for example with the argument
#' `rscript_libs` of `parallelly::makeClusterPSOCK()`, which `plan(cluster,
#' ...)` passes on).
#'
#' @section Memory:
#' Work whose memory grows with its arguments (many scenarios or data sets,
#' many simulated trials, large designs, fine plots) is estimated before it
#' starts. A request that needs more than the system has available is
#' refused at once with an error of class `corvantelis_error_memory` (also
#' `corvantelis_error_argument`) that names the argument making it large,
#' instead of failing after gigabytes have been written. The option
#' `Corvantelis.max_memory` (bytes) lowers that limit, on a shared machine
#' or to keep room for other work. Scenarios of exact operating
#' characteristics and data sets of `decide_*()` whose answers do not share
#' random draws run in blocks of at most `Corvantelis.block_bytes` (default
#' 256 MB) of working memory; the blocks change nothing in the results.
#'
#' @section Errors:
#' Every error raised by the package's R code has the class
#' `corvantelis_error` and one of `corvantelis_error_argument` (an argument
#' of the wrong type or value), `corvantelis_error_length` (lengths or rows
#' that do not fit together), `corvantelis_error_combination` (arguments that
#' must, or must not, be given together), `corvantelis_error_mask` (a region
#' mask where an outcome mask belongs, or the reverse),
#' `corvantelis_error_memory` (a request beyond the memory available, see
#' above) and `corvantelis_error_option` (an unusable package option); its
#' call is the
#' user's call. Warnings of the compiled routines (for example an
#' integration that may not have reached its accuracy) reach the user as
#' they are.
#'
#' @keywords internal
#' @useDynLib Corvantelis, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
