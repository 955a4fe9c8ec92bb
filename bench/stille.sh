#!/usr/bin/env bash
# A still screen is silent: how often the host and the viewer wake and how much CPU they take while
# the host's screen does not change and one viewer is connected. Each run starts the relay on
# loopback and a session (host and viewer through tools/sitzung, the viewer with a window of its
# own on a private 1920x1080 X server); after the first picture and a settling time (SETTLE s,
# default 3) it counts over SECONDS (default 10), for host and viewer at once, the wake-ups per
# thread name (voluntary plus involuntary context switches of /proc/PID/task/*/status) and the CPU
# (utime + stime of /proc/PID/stat, % of one core). RUNS runs (default 3); the machine's one-minute
# load is printed with each.
# The host shares a private 1920x1080 X server with a black root; beside it, in the same run, the
# peer: x11vnc serving the same kind of still screen to the TigerVNC viewer, counted the same way.
# WIRT=gnome shares a headless GNOME desktop instead (bench/wayland_desktop.sh, one for all runs;
# each run's share dialog is answered through mutter's remote-desktop interface); x11vnc serves
# only X servers, so there is no peer then.
#   bench/stille.sh [BUILD_DIR] [RUNS] [SECONDS]
# STILLE_FADEN=1 lists the threads one by one (NAME:TID) instead of by name.
# Needs root (or user namespaces) for the network namespace the script runs in, and the peer:
# scripts/install-deps --bench.
set -euo pipefail
source "$(dirname "$0")/eigenes_netz.sh" "$@"

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
secs=${3:-10}
settle=${SETTLE:-3} # after the first picture: the still picture's repeats are over well before
wirt=${WIRT:-x11}
case "$wirt" in
  x11) noetig=(Xvfb x11vnc xtigervncviewer) ;;
  gnome) noetig=(Xvfb mutter pipewire wireplumber) ;;
  *) echo "WIRT=x11 or WIRT=gnome" >&2; exit 2 ;;
esac
for p in "${noetig[@]}"; do
  command -v "$p" >/dev/null || { echo "fehlt: $p (scripts/install-deps --bench)" >&2; exit 2; }
done
source "$root/bench/prozesse.sh"
source "$root/bench/wayland_desktop.sh"
[ "$wirt" = gnome ] && wayland_desktop gnome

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
  done 2>/dev/null # a thread may end between the listing and the read
  printf 'cpu %s\n' "$(sed 's/.*) //' /proc/"$1"/stat | awk '{ print $12 + $13 }')"
}
# messen NAME PID [NAME PID...]: counts all of them over the same $secs and prints one line each:
# the process and its threads.
messen() {
  local -a namen=() prozesse=()
  local i
  while [ $# -gt 0 ]; do
    namen+=("$1")
    prozesse+=("$2")
    shift 2
  done
  for i in "${!prozesse[@]}"; do stand "${prozesse[i]}" >"$dir/vor$i"; done
  sleep "$secs"
  for i in "${!prozesse[@]}"; do stand "${prozesse[i]}" >"$dir/nach$i"; done
  local last hz
  last=$(cut -d' ' -f1 /proc/loadavg)
  hz=$(getconf CLK_TCK)
  # Threads by name (threads of one name summed); a thread that came or went meanwhile counts
  # what it did while both looks saw it.
  for i in "${!prozesse[@]}"; do
    awk -v name="${namen[i]}" -v secs="$secs" -v hz="$hz" -v last="$last" -v run="$run" '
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
        printf "run %d  %-15s cpu=%.2f%% wakeups/s=%.1f load=%s |%s\n", run, name,
          100 * (cpu[2] - cpu[1]) / hz / secs, gesamt, last, zeile
      }' "$dir/vor$i" "$dir/nach$i" | tee -a "$tmp/ergebnisse"
  done
}

if [ "$wirt" = gnome ]; then
  bild="headless GNOME desktop (mutter, 1280x720)"
  peer="no peer: x11vnc serves only X servers, so the GNOME host is measured alone"
else
  bild="1920x1080 X server"
  peer="peer: x11vnc serving the same still screen to the TigerVNC viewer"
fi
echo "still screen, $wirt host on a $bild, one viewer: $runs runs of ${secs} s after ${settle} s settling," \
  "$(nproc) cores, build $build"
echo "$peer"
echo "per run and process: CPU (% of one core), wake-ups/s in total, one-minute load, wake-ups/s per thread name" \
  "(threads of that name; >= 0.5/s)"
for ((run = 1; run <= runs; run++)); do
  dir=$tmp/$run
  mkdir -p "$dir/h" "$dir/v"
  if [ "$wirt" = gnome ]; then
    host_env=("${wl_env[@]}")
  else
    xserver host
    host_env=(XDG_SESSION_TYPE=x11 WAYLAND_DISPLAY= HOME="$dir/h" DISPLAY="$host_display")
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
    echo "run $run: the viewer showed no picture within 60 s (logs: BENCH_BEHALTEN=1)" >&2
    beenden
    continue
  fi
  sleep "$settle"
  messen telvarin "$host_pid" telvarin-viewer "$viewer_pid"
  beenden
  [ "$wirt" = gnome ] && continue

  # The peer on the same kind of still screen.
  xserver host
  xserver viewer
  port=$((5900 + run))
  starte "$dir/vnc.out" x11vnc -display "$host_display" -rfbport "$port" -localhost -nopw -forever -shared -quiet
  vnc_pid=$!
  for _ in $(seq 100); do ss -ltn | grep -q ":$port " && break; sleep 0.05; done
  HOME=$dir/v DISPLAY=$viewer_display starte "$dir/vncviewer.out" xtigervncviewer -SecurityTypes None \
    -AlertOnFatalError=0 "127.0.0.1::$port"
  vncviewer_pid=$!
  sleep $((settle + 2))
  messen x11vnc "$vnc_pid" tigervnc-viewer "$vncviewer_pid"
  beenden
done
echo
echo "medians of the runs:"
seiten=(telvarin telvarin-viewer)
[ "$wirt" = gnome ] || seiten+=(x11vnc tigervnc-viewer)
for s in "${seiten[@]}"; do
  awk -v s="$s" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n == 0 ? "-" : (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2)
    }
    $3 == s { n++; split($4, c, "[=%]"); cpu[n] = c[2]; split($5, w, "="); wk[n] = w[2] }
    END { printf "  %-15s cpu=%s%% wakeups/s=%s (n=%d)\n", s, median(cpu, n), median(wk, n), n }' "$tmp/ergebnisse"
done
[ "$wirt" = gnome ] && echo "  (no VNC peer on a GNOME host)"
