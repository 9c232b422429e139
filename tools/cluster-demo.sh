#!/usr/bin/env bash
# Runs one simulation on a real Slurm cluster of one node, this machine:
# installs Debian's Slurm and MUNGE packages if they are missing (as root),
# starts munged (unless one is running), slurmctld and slurmd with a
# configuration of their own in a temporary directory, runs
# tools/cluster-demo.R (which submits the chunks as Slurm jobs through
# future.batchtools and checks the answer against a run in this session),
# and stops what it started, also when something fails.
#
#   bash tools/cluster-demo.sh LIB [FRONT_LIB...]
#     LIB: the library Corvantelis is installed in; FRONT_LIBs go in front
#     of it (the current releases of the future stack, say), in this
#     session and in the Slurm jobs.
set -eu
lib="$(cd "$1" && pwd)"
shift
libs="$lib"
for front in "$@"; do libs="$(cd "$front" && pwd):$libs"; done
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v slurmctld >/dev/null 2>&1 || ! command -v munged >/dev/null 2>&1; then
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        echo "Slurm and MUNGE are not installed; install slurm-wlm and munge first." >&2
        exit 1
    fi
    echo "installing slurm-wlm and munge from Debian"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq slurm-wlm munge >/dev/null
fi
bash "$here/install-deps.sh" "$lib" future.batchtools

work="$(mktemp -d /tmp/corvantelis-slurm.XXXXXX)"
started=()
stop_all() {
    # Stop what this script started, newest first, and wait for it to end;
    # munged runs under runuser, which reaps it once it is stopped.
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        pid="${started[i]}"
        children="$(pgrep -P "$pid" || true)"
        if [ -n "$children" ]; then
            kill $children 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        fi
        kill "$pid" 2>/dev/null || true
        while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
    done
    [ ${#started[@]} -gt 0 ] && echo "stopped the services this demo started (pids ${started[*]})"
    rm -rf "$work"
}
trap stop_all EXIT

# MUNGE authenticates Slurm's messages; one munged per machine.
if pgrep -x munged >/dev/null 2>&1; then
    echo "munged is running already: using it"
else
    [ -s /etc/munge/munge.key ] || mungekey --create --keyfile=/etc/munge/munge.key
    install -d -o munge -g munge -m 0755 /run/munge
    runuser -u munge -- /usr/sbin/munged --foreground >"$work/munged.out" 2>&1 &
    started+=($!)
    for _ in $(seq 50); do munge -n </dev/null >/dev/null 2>&1 && break; sleep 0.1; done
    echo "started munged (pid ${started[-1]})"
fi

# One node: this machine, with what slurmd finds on it.
node="$(slurmd -C | sed -n 's/^NodeName=\([^ ]*\).*/\1/p')"
mkdir -p "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<EOF
ClusterName=corvantelis-demo
SlurmctldHost=$node
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
$(slurmd -C | head -1) State=UNKNOWN
PartitionName=demo Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$work/slurm.conf"
# batchtools finds its jobs with squeue --user=$USER.
export USER="${USER:-$(id -un)}"

slurmctld -D -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
started+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
started+=($!)
for _ in $(seq 60); do
    state="$(sinfo -h -o %T 2>/dev/null || true)"
    [ "$state" = idle ] && break
    sleep 0.5
done
if [ "$state" != idle ]; then
    echo "the Slurm node did not come up (state: ${state:-none}); logs:" >&2
    tail -n 20 "$work"/*.log "$work"/*.out >&2
    exit 1
fi
echo "started slurmctld and slurmd: partition demo, node $node ($(sinfo -h -o '%c CPUs'))"

# The jobs run Rscript on the node with this environment (sbatch passes it
# on): the libraries and this Slurm configuration.
cd "$work"
R_LIBS="$libs" Rscript --vanilla "$here/cluster-demo.R" "$here/slurm.tmpl"
jobs="$(grep -o 'submit_batch_job: JobId=[0-9]*' "$work/slurmctld.log" | cut -d= -f2 | paste -sd' ')"
echo "Slurm jobs submitted: $(echo "$jobs" | wc -w) (JobIds $jobs)"
