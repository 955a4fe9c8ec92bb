#!/usr/bin/env bash
# A still screen is silent: how often the host wakes and how much CPU it takes while its 1920x1080
# screen does not change and one viewer is connected, beside x11vnc serving the same still screen
# to the TigerVNC viewer. Each run starts two private X servers on loopback, the relay and a
# session (host and viewer through tools/sitzung) and then the peer; after the first picture and a
# settling time it counts, over SECONDS (default 10), the host process's wake-ups per thread name
# (voluntary plus involuntary context switches of /proc/PID/task/*/status) and its CPU (utime +
# stime of /proc/PID/stat, % of one core). RUNS runs (default 3); the machine's one-minute load
# is printed with each.
#   bench/stille.sh [BUILD_DIR] [RUNS] [SECONDS]
# STILLE_FADEN=1 lists the threads one by one (NAME:TID) instead of by name.
# Needs root (or user namespaces) for the network namespace the script runs in, and the peer:
# scripts/install-deps --bench.
set -euo pipefail
if [ -z "${STILLE_NETZ:-}" ]; then
  als=-n
  [ "$(id -u)" = 0 ] || als=-rn # a user namespace lends the rights for the network one
  exec unshare "$als" env STILLE_NETZ=1 "$0" "$@"
fi
ip link set lo up

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
secs=${3:-10}
ruhe=3 # after the first picture: the still picture's repeats are over well before
source "$root/bench/prozesse.sh"
for p in Xvfb x11vnc xtigervncviewer; do
  command -v "$p" >/dev/null || { echo "fehlt: $p (scripts/install-deps --bench)" >&2; exit 2; }
done

"$build/tools/vermittlung/vermittlung" --adresse 127.0.0.1 --port 0 >"$tmp/relay.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qo '[0-9]\{4,5\}' "$tmp/relay.out" && break; sleep 0.05; done
url="ws://127.0.0.1:$(grep -o '[0-9]\{4,5\}' "$tmp/relay.out" | head -1)/ws"

xserver() { # xserver NAME: starts a 1920x1080 Xvfb with a black root, sets ${NAME}_display
  local fifo=$dir/$1.fd
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -br 3>"$fifo" 2>/dev/null &
  lauf_pids+=($!)
  pids+=($!)
  for _ in $(seq 100); do [ -s "$fifo" ] && break; sleep 0.05; done
  printf -v "${1}_display" ':%s' "$(head -c 16 "$fifo" | tr -dc 0-9)"
}

# stand PID: one line per thread "NAME SWITCHES" (NAME:TID with STILLE_FADEN=1), then "cpu TICKS"
# for the whole process.
stand() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s%s %s\n' "$(tr ' ' _ <"$t/comm")" "${STILLE_FADEN:+:${t##*/}}" \
      "$(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s }' "$t/status")"
  done
  printf 'cpu %s\n' "$(sed 's/.*) //' /proc/"$1"/stat | awk '{ print $12 + $13 }')"
}
# messen NAME PID: counts over $secs and prints the system's line and its threads.
messen() {
  local name=$1 pid=$2
  stand "$pid" >"$dir/vor"
  sleep "$secs"
  stand "$pid" >"$dir/nach"
  local last hz
  last=$(cut -d' ' -f1 /proc/loadavg)
  hz=$(getconf CLK_TCK)
  # Threads by name (threads of one name summed); a thread that came or went meanwhile counts
  # what it did while both looks saw it.
  awk -v name="$name" -v secs="$secs" -v hz="$hz" -v last="$last" -v run="$run" '
    FNR == 1 { datei++ }
    $1 == "cpu" { cpu[datei] = $2; next }
    { n[datei, $1]++; s[datei, $1] += $2; namen[$1] = 1 }
    END {
      gesamt = 0; zeile = ""
      for (t in namen) {
        if (!((1, t) in n) || !((2, t) in n)) continue
        w = (s[2, t] - s[1, t]) / secs; gesamt += w
        if (w >= 0.5) zeile = zeile sprintf(" %s(%d)=%.1f", t, n[2, t], w)
      }
      printf "run %d  %-8s cpu=%.2f%% wakeups/s=%.1f load=%s |%s\n", run, name,
        100 * (cpu[2] - cpu[1]) / hz / secs, gesamt, last, zeile
    }' "$dir/vor" "$dir/nach" | tee -a "$tmp/ergebnisse"
}

echo "still 1920x1080 screen, one viewer: $runs runs of ${secs} s after ${ruhe} s settling, $(nproc) cores, build $build"
echo "per run: host process CPU (% of one core), wake-ups/s in total, one-minute load, wake-ups/s per thread name" \
  "(threads of that name; >= 0.5/s)"
for ((run = 1; run <= runs; run++)); do
  dir=$tmp/$run
  mkdir -p "$dir/h" "$dir/v"
  xserver host
  xserver viewer
  n=$((RANDOM % 9000000 + 1000000))
  HOME=$dir/h DISPLAY=$host_display QUANDEL_UDP_ADDR=127.0.0.1:0 starte "$dir/host.out" \
    "$build/tools/sitzung/sitzung" --eigene-id "1${n}1" --url "$url" --host --wartet --zeilen --zugangsart 1
  host_pid=$!
  for _ in $(seq 200); do grep -qs 'art=zustand a=2 ' "$dir/host.out" && break; sleep 0.05; done
  sleep 0.3 # the host's registration travels behind its "wartet"
  code=$(sed -n 's/.*art=einmalcode.*text1="\([^"]*\)".*/\1/p' "$dir/host.out" | head -1)
  HOME=$dir/v DISPLAY=$viewer_display QUANDEL_UDP_ADDR=127.0.0.1:0 starte "$dir/viewer.out" \
    "$build/tools/sitzung/sitzung" --eigene-id "2${n}2" --ziel-id "1${n}1" --url "$url" --klingelt --zeilen \
    --zugangsart 1 --geheimnis "$code" --fenster
  for _ in $(seq 400); do grep -qs 'art=zustand a=5 ' "$dir/viewer.out" && break; sleep 0.05; done
  if ! grep -qs 'art=zustand a=5 ' "$dir/viewer.out"; then
    echo "run $run: the viewer showed no picture within 20 s (logs: BENCH_BEHALTEN=1)" >&2
    beenden
    continue
  fi
  sleep "$ruhe"
  messen telvarin "$host_pid"
  beenden

  # The peer on the same kind of still screen.
  xserver host
  xserver viewer
  port=$((5900 + run))
  starte "$dir/vnc.out" x11vnc -display "$host_display" -rfbport "$port" -localhost -nopw -forever -shared -quiet
  vnc_pid=$!
  for _ in $(seq 100); do ss -ltn | grep -q ":$port " && break; sleep 0.05; done
  HOME=$dir/v DISPLAY=$viewer_display starte "$dir/vncviewer.out" xtigervncviewer -SecurityTypes None \
    -AlertOnFatalError=0 "127.0.0.1::$port"
  sleep $((ruhe + 2))
  messen x11vnc "$vnc_pid"
  beenden
done
echo
echo "medians of the runs:"
for s in telvarin x11vnc; do
  awk -v s="$s" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n == 0 ? "-" : (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2)
    }
    $3 == s { n++; split($4, c, "[=%]"); cpu[n] = c[2]; split($5, w, "="); wk[n] = w[2] }
    END { printf "  %-8s cpu=%s%% wakeups/s=%s (n=%d)\n", s, median(cpu, n), median(wk, n), n }' "$tmp/ergebnisse"
done
