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
