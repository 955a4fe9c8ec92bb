#!/usr/bin/env bash
# Glass-to-glass benchmark of a session on two private X servers (loopback only), the host's at
# 1920x1080 or the size GLAS_GROESSE names (e.g. 2560x1440, 3840x2160; the viewer's stays 1080p):
# a stamp writer on the host's screen draws the millisecond clock every frame (60 per second, or
# GLAS_BILDRATE; still, a moving 480x270 box, or the whole screen panning), the viewer paints into
# a window of the pixel reader, which reads the stamp back every millisecond. Prints per mode the
# medians over the measuring windows of latency p50/p95, stamps per second, host and viewer CPU
# (% of one core) and the host's sending rate, and (at 1920x1080) a pixel comparison of both
# screens after the still run has settled.
#   bench/glas_zu_glas.sh [BUILD_DIR] [RUNS] [SECONDS_PER_RUN] [MODES...]
set -euo pipefail
groesse=${GLAS_GROESSE:-1920x1080}
bildrate=${GLAS_BILDRATE:-60}

build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
secs=${3:-4}
shift $(( $# > 3 ? 3 : $# )) || true
modes=("$@")
[ ${#modes[@]} -eq 0 ] && modes=(still box pan)
warmup=8  # the session's start and the viewer's first key frame

source "$(dirname "$0")/prozesse.sh"

xserver() {  # xserver NAME SIZE: starts Xvfb, sets ${NAME}_display
  local fifo=$tmp/$1.fd
  Xvfb -displayfd 3 -screen 0 "${2}x24" -nolisten tcp 3>"$fifo" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$fifo" ] && break; sleep 0.05; done
  printf -v "${1}_display" ':%s' "$(head -c 16 "$fifo" | tr -dc 0-9)"
}
xserver host "$groesse"
xserver viewer 1920x1080

"$build/tools/vermittlung/vermittlung" --adresse 127.0.0.1 --port 0 >"$tmp/relay.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qo '[0-9]\{4,5\}' "$tmp/relay.out" && break; sleep 0.05; done
port=$(grep -o '[0-9]\{4,5\}' "$tmp/relay.out" | head -1)
url="ws://127.0.0.1:$port/ws"

median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "-"; else print v[int((NR+1)/2)]}'; }
feld() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }

run_mode() {
  local mode=$1 n=$((RANDOM % 9000000 + 1000000))
  local hid=1${n}1 vid=2${n}2 dir=$tmp/$mode
  mkdir -p "$dir/h" "$dir/v"
  DISPLAY=$host_display "$build/bench/stempelschreiber" "$mode" $((warmup + runs * secs + 30)) "$bildrate" &
  local writer=$!
  pids+=($writer)
  DISPLAY=$viewer_display "$build/bench/pixelleser" fenster "$warmup" "$secs" "$runs" "$dir/pids" \
    $([ "$mode" = still ] && [ "$groesse" = 1920x1080 ] && echo "$host_display") >"$dir/reader.out" &
  local reader=$!
  pids+=($reader)
  for _ in $(seq 100); do grep -qs FENSTER "$dir/reader.out" && break; sleep 0.05; done
  local win
  win=$(awk '/FENSTER/ {print $2}' "$dir/reader.out")
  XDG_SESSION_TYPE=x11 WAYLAND_DISPLAY= HOME=$dir/h DISPLAY=$host_display QUANDEL_UDP_ADDR=127.0.0.1:0 TELVARIN_TRACE=info "$build/tools/sitzung/sitzung" \
    --eigene-id "$hid" --url "$url" --host --wartet --zeilen --zugangsart 1 >"$dir/host.out" 2>&1 &
  local host=$!
  pids+=($host)
  for _ in $(seq 200); do grep -qs 'art=zustand a=2 ' "$dir/host.out" && break; sleep 0.05; done
  local code
  code=$(sed -n 's/.*art=einmalcode.*text1="\([^"]*\)".*/\1/p' "$dir/host.out" | head -1)
  HOME=$dir/v DISPLAY=$viewer_display QUANDEL_UDP_ADDR=127.0.0.1:0 "$build/tools/sitzung/sitzung" \
    --eigene-id "$vid" --ziel-id "$hid" --url "$url" --klingelt --zeilen --zugangsart 1 --geheimnis "$code" \
    --anzeige-fenster "$win" >"$dir/viewer.out" 2>&1 &
  local viewer=$!
  pids+=($viewer)
  echo "$host $viewer" >"$dir/pids"
  wait "$reader" || true
  kill "$viewer" "$host" "$writer" 2>/dev/null || true
  wait "$viewer" "$host" "$writer" 2>/dev/null || true
  # The host's sending rate, per second, from the measuring windows on.
  local kbps
  kbps=$(grep -o 'BITRATE-BELEG t=[0-9]* [^"]*' "$dir/host.out" | awk -v w="$warmup" '{split($2,t,"="); if (t[2] > w) print}' |
    feld ist_kbps | median) || kbps=-
  local r=$dir/reader.out
  printf '%-6s latency p50 %4s ms  p95 %4s ms  fps %5s  host cpu %5s %%  viewer cpu %5s %%  send %6s kbit/s  (%s windows)\n' \
    "$mode" "$(feld p50_ms <"$r" | median)" "$(feld p95_ms <"$r" | median)" "$(feld fps <"$r" | median)" \
    "$(feld cpu0_prozent <"$r" | median)" "$(feld cpu1_prozent <"$r" | median)" "$kbps" "$(grep -c ERGEBNIS "$r")"
  sed -n 's/^VERGLEICH/       host vs viewer:/p' "$r"
  return 0
}

echo "glass to glass, host $groesse at $bildrate frames/s, $runs windows of $secs s per mode (medians), build $build"
for m in "${modes[@]}"; do run_mode "$m"; done
