#!/usr/bin/env bash
# A still screen: how often the host's and the viewer's threads wake and how much CPU they take.
# One host and one viewer (tools/sitzung, the viewer with a window of its own) on two private X
# servers with the relay on loopback; once the viewer shows the first picture and both sides have
# settled (SETTLE s, default 5), each side's threads are sampled over SECONDS (default 10):
# wake-ups per second per thread (voluntary + involuntary context switches from
# /proc/PID/task/*/status; the busier threads one by one, with their id and name) and the process's
# CPU in % of one core (utime + stime). RUNS sessions (default 3) one after the other; each prints
# its figures and the machine's one-minute load. WIRT=gnome shares a headless GNOME desktop instead
# of the host's X server (one for all runs; each run's screen-share dialog is answered through
# mutter's remote-desktop interface).
#   bench/ruhe.sh [BUILD_DIR] [RUNS] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
secs=${3:-10}
settle=${SETTLE:-5}
wirt=${WIRT:-x11}
source "$root/bench/prozesse.sh"
source "$root/bench/wayland_desktop.sh"
[ "$wirt" = gnome ] && wayland_desktop gnome

"$build/tools/vermittlung/vermittlung" --adresse 127.0.0.1 --port 0 >"$tmp/relay.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qo '[0-9]\{4,5\}' "$tmp/relay.out" && break; sleep 0.05; done
url="ws://127.0.0.1:$(grep -o '[0-9]\{4,5\}' "$tmp/relay.out" | head -1)/ws"

lauf_pids=()
starte() { # starte LOG COMMAND...: in the background, ended after the run
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  lauf_pids+=($!)
  pids+=($!)
}
xserver() { # xserver NAME: starts Xvfb, sets ${NAME}_display
  local fifo=$dir/$1.fd
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -br 3>"$fifo" 2>/dev/null &
  lauf_pids+=($!)
  pids+=($!)
  for _ in $(seq 100); do [ -s "$fifo" ] && break; sleep 0.05; done
  printf -v "${1}_display" ':%s' "$(head -c 16 "$fifo" | tr -dc 0-9)"
}
beenden() {
  local p
  for p in "${lauf_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${lauf_pids[@]}"; do wait "$p" 2>/dev/null || true; done
}

# probe PID: one line per thread "tid comm switches" and a last line "cpu ticks".
probe() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm")" \
      "$(awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}' "$t/status")"
  done 2>/dev/null
  echo "cpu $(awk '{print $14 + $15}' /proc/"$1"/stat)"
}
# auswerten SIDE BEFORE AFTER: threads present in both samples (one line each from 0.5/s on, the
# rest summed per name) and CPU %.
auswerten() {
  awk -v seite="$1" -v secs="$secs" -v hz="$(getconf CLK_TCK)" '
    FNR == 1 { datei++ }
    $1 == "cpu" { cpu[datei] = $2; next }
    datei == 1 { vor[$1] = $3; next }
    ($1 in vor) { d = ($3 - vor[$1]) / secs; summe += d; if (d >= 0.5) zeile[$1 " " $2] = d; else { r[$2] += d; n[$2]++ } }
    END {
      printf "  %s: %.1f wake-ups/s, CPU %.2f %% of a core\n", seite, summe, (cpu[2] - cpu[1]) * 100 / hz / secs
      for (k in zeile) printf "    %8.1f/s  thread %s\n", zeile[k], k | "sort -rn"
      close("sort -rn")
      for (k in r) printf "    %8.1f/s  %d quieter threads %s\n", r[k], n[k], k
      printf "RESULT %s %.1f %.2f\n", seite, summe, (cpu[2] - cpu[1]) * 100 / hz / secs > "/dev/stderr"
    }' "$2" "$3"
}

echo "still screen ($wirt host): $runs runs, ${secs} s each after the first picture + ${settle} s, $(nproc) cores, build $build"
for ((run = 1; run <= runs; run++)); do
  dir=$tmp/$run
  mkdir -p "$dir/h" "$dir/v"
  lauf_pids=()
  if [ "$wirt" = gnome ]; then
    host_env=("${wl_env[@]}")
  else
    xserver host
    host_env=(HOME="$dir/h" DISPLAY="$host_display")
  fi
  xserver viewer
  n=$((RANDOM % 9000000 + 1000000))
  starte "$dir/host.out" env "${host_env[@]}" QUANDEL_UDP_ADDR=127.0.0.1:0 "$build/tools/sitzung/sitzung" \
    --eigene-id "1${n}1" --url "$url" --host --wartet --zeilen --zugangsart 1
  host_pid=$!
  for _ in $(seq 200); do grep -qs 'art=zustand a=2 ' "$dir/host.out" && break; sleep 0.05; done
  sleep 0.3 # the host's registration travels behind its "wartet"
  code=$(sed -n 's/.*art=einmalcode.*text1="\([^"]*\)".*/\1/p' "$dir/host.out" | head -1)
  HOME=$dir/v DISPLAY=$viewer_display QUANDEL_UDP_ADDR=127.0.0.1:0 starte "$dir/viewer.out" \
    "$build/tools/sitzung/sitzung" --eigene-id "2${n}2" --ziel-id "1${n}1" --url "$url" --klingelt --zeilen \
    --zugangsart 1 --geheimnis "$code" --fenster
  viewer_pid=$!
  klicker=
  if [ "$wirt" = gnome ]; then
    env "${wl_env[@]}" /usr/bin/python3 "$root/tests/support/mutter_fern.py" dialog annehmen >/dev/null 2>&1 &
    klicker=$!
    pids+=($!)
  fi
  for _ in $(seq 1200); do grep -qs 'art=zustand a=5 ' "$dir/viewer.out" && break; sleep 0.05; done
  if [ -n "$klicker" ]; then kill "$klicker" 2>/dev/null || true; fi
  if ! grep -qs 'art=zustand a=5 ' "$dir/viewer.out"; then
    echo "run $run: no picture on the viewer"
    beenden
    continue
  fi
  sleep "$settle"
  probe "$host_pid" >"$dir/h0"
  probe "$viewer_pid" >"$dir/v0"
  sleep "$secs"
  probe "$host_pid" >"$dir/h1"
  probe "$viewer_pid" >"$dir/v1"
  echo "run $run (load $(cut -d' ' -f1 /proc/loadavg)):"
  auswerten host "$dir/h0" "$dir/h1" 2>>"$tmp/ergebnisse"
  auswerten viewer "$dir/v0" "$dir/v1" 2>>"$tmp/ergebnisse"
  beenden
done
echo
awk '{ w[$2] = w[$2] " " $3; c[$2] = c[$2] " " $4 }
  END { for (s in w) printf "%s: wake-ups/s%s; CPU %%%s\n", s, w[s], c[s] }' "$tmp/ergebnisse" | sort
