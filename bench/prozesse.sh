# Sourced by the bench scripts: a scratch folder ($tmp) and the processes a script starts (their
# PIDs go into pids), all ended by PID and removed when the script exits, also on Ctrl+C.
# BENCH_BEHALTEN=1 keeps the scratch folder for a look afterwards.
tmp=$(mktemp -d /tmp/telvarin-bench-XXXXXX)
pids=()
aufraeumen() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "${BENCH_BEHALTEN:-}" ]; then echo "files kept in $tmp"; else rm -rf "$tmp"; fi
}
trap aufraeumen EXIT
trap "exit 1" INT TERM

# The processes of one run of a script that runs several (lauf_pids), started with starte and ended
# with beenden; x11vnc can hang in its exit handler, so what is left after 2 s is killed.
lauf_pids=()
starte() { # starte LOG COMMAND...: in the background, ended after the run
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  lauf_pids+=($!)
  pids+=($!)
}
beenden() {
  local p
  for p in "${lauf_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  (
    sleep 2
    for p in "${lauf_pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  ) &
  local wachhund=$!
  for p in "${lauf_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  kill "$wachhund" 2>/dev/null || true
  wait "$wachhund" 2>/dev/null || true
  lauf_pids=()
}
