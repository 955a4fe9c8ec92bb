#!/usr/bin/env bash
# Near the limit, side by side: this project's session, x11vnc with the TigerVNC viewer
# (xtigervncviewer) and a GStreamer x264 pipeline (ximagesrc, x264enc ultrafast/zerolatency, RTP over
# UDP, avdec_h264, ximagesink), each between two private X servers on loopback, interleaved in one
# batch: every run goes through all rows and all three systems, RUNS runs (default 3) of SECONDS
# (default 5) measured per row after a warm-up of 6 s. Glass to glass as bench/glas_zu_glas.sh
# measures it: a stamp writer draws the millisecond clock on the host's screen every 1/60 s (still,
# a moving 480x270 box, or the whole screen panning), a reader reads it off the viewer's screen
# every millisecond (the stamp grows with the screen's width, so that it survives a downscale to
# the viewer's 1920 pixels). This project's viewer paints into the reader's window, 1920x1080 for
# every host size; the peers' viewers show the host's screen 1:1 on a viewer screen of its size.
# Each run prints p50/p95 latency, stamps per second, host and viewer CPU (% of one core), bytes
# per second on the loopback interface (the script runs in a network namespace of its own, so only
# the system measured sends there), start of the viewer to its first whole stamp, and the machine's
# one-minute load; then the medians per row and system with the load's range.
#   bench/nah_am_limit.sh [BUILD_DIR] [RUNS] [SECONDS]
# ZEILEN (default "1920x1080:still 1920x1080:box 1920x1080:pan 2560x1440:pan 3840x2160:pan") and
# SYSTEME (default "telvarin vnc gstreamer") choose what runs. Needs root (or user namespaces) for
# the network namespace, and the peers: scripts/install-deps --bench.
set -euo pipefail
if [ -z "${NAH_AM_LIMIT_NETZ:-}" ]; then
  als=-n
  [ "$(id -u)" = 0 ] || als=-rn # a user namespace lends the rights for the network one
  exec unshare "$als" env NAH_AM_LIMIT_NETZ=1 "$0" "$@"
fi
ip link set lo up

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
secs=${3:-5}
read -r -a zeilen <<<"${ZEILEN:-1920x1080:still 1920x1080:box 1920x1080:pan 2560x1440:pan 3840x2160:pan}"
read -r -a systeme <<<"${SYSTEME:-telvarin vnc gstreamer}"
warmup=6
source "$root/bench/prozesse.sh"
for p in Xvfb x11vnc xtigervncviewer gst-launch-1.0; do
  command -v "$p" >/dev/null || { echo "fehlt: $p (scripts/install-deps --bench)" >&2; exit 2; }
done

"$build/tools/vermittlung/vermittlung" --adresse 127.0.0.1 --port 0 >"$tmp/relay.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qo '[0-9]\{4,5\}' "$tmp/relay.out" && break; sleep 0.05; done
url="ws://127.0.0.1:$(grep -o '[0-9]\{4,5\}' "$tmp/relay.out" | head -1)/ws"

host_display='' viewer_display=''

xserver() {  # xserver NAME SIZE: starts Xvfb (black root), sets ${NAME}_display
  local fifo=$dir/$1.fd
  Xvfb -displayfd 3 -screen 0 "${2}x24" -nolisten tcp -br 3>"$fifo" 2>/dev/null &
  lauf_pids+=($!)
  pids+=($!)
  for _ in $(seq 100); do [ -s "$fifo" ] && break; sleep 0.05; done
  printf -v "${1}_display" ':%s' "$(head -c 16 "$fifo" | tr -dc 0-9)"
}

# The rate the peer's x264 gets: about what this project's rate control reaches while panning.
kbps_fuer() {
  case $1 in
    1920x1080) echo 9000 ;;
    2560x1440) echo 14000 ;;
    *) echo 25000 ;;
  esac
}

feld() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" "$2" | head -1; }

nummer=0
lauf() {  # lauf RUN SYSTEM SIZE MODE: one measured session; appends a line to $tmp/ergebnisse
  local run=$1 system=$2 groesse=$3 modus=$4
  nummer=$((nummer + 1))
  dir=$tmp/$nummer
  mkdir -p "$dir/h" "$dir/v"
  lauf_pids=()
  local viewer_groesse=$groesse reader_art=schirm
  if [ "$system" = telvarin ]; then viewer_groesse=1920x1080 reader_art=fenster; fi
  xserver host "$groesse"
  xserver viewer "$viewer_groesse"
  DISPLAY=$host_display starte "$dir/schreiber.out" "$build/bench/stempelschreiber" "$modus" $((warmup + secs + 30))
  local port=$((5900 + nummer)) host_pid viewer_pid
  case $system in
    vnc)
      starte "$dir/host.out" x11vnc -display "$host_display" -rfbport "$port" -localhost -nopw -forever -shared -quiet
      host_pid=$!
      for _ in $(seq 100); do ss -ltn | grep -q ":$port " && break; sleep 0.05; done
      ;;
    gstreamer)
      starte "$dir/host.out" gst-launch-1.0 -q ximagesrc display-name="$host_display" use-damage=false \
        show-pointer=false ! "video/x-raw,framerate=60/1" ! queue max-size-buffers=1 leaky=downstream ! \
        videoconvert ! x264enc tune=zerolatency speed-preset=ultrafast bitrate="$(kbps_fuer "$groesse")" \
        key-int-max=60 ! rtph264pay config-interval=-1 mtu=1200 ! udpsink host=127.0.0.1 port="$port" sync=false
      host_pid=$!
      ;;
  esac
  DISPLAY=$viewer_display starte "$dir/reader.out" "$build/bench/pixelleser" "$reader_art" "$warmup" "$secs" 1 \
    "$dir/pids"
  local reader=$!
  if [ "$system" = telvarin ]; then
    for _ in $(seq 100); do grep -qs FENSTER "$dir/reader.out" && break; sleep 0.05; done
    local n=$((RANDOM % 9000000 + 1000000)) win code
    win=$(awk '/FENSTER/ {print $2}' "$dir/reader.out")
    HOME=$dir/h DISPLAY=$host_display QUANDEL_UDP_ADDR=127.0.0.1:0 starte "$dir/host.out" \
      "$build/tools/sitzung/sitzung" --eigene-id "1${n}1" --url "$url" --host --wartet --zeilen --zugangsart 1
    host_pid=$!
    for _ in $(seq 200); do grep -qs 'art=zustand a=2 ' "$dir/host.out" && break; sleep 0.05; done
    sleep 0.3 # the host's registration travels behind its "wartet"
    code=$(sed -n 's/.*art=einmalcode.*text1="\([^"]*\)".*/\1/p' "$dir/host.out" | head -1)
    HOME=$dir/v DISPLAY=$viewer_display QUANDEL_UDP_ADDR=127.0.0.1:0 starte "$dir/viewer.out" \
      "$build/tools/sitzung/sitzung" --eigene-id "2${n}2" --ziel-id "1${n}1" --url "$url" --klingelt --zeilen \
      --zugangsart 1 --geheimnis "$code" --anzeige-fenster "$win" --zeitstempel
    viewer_pid=$!
  elif [ "$system" = vnc ]; then
    HOME=$dir/v DISPLAY=$viewer_display starte "$dir/viewer.out" xtigervncviewer -FullScreen -SecurityTypes None \
      -AlertOnFatalError=0 "127.0.0.1::$port"
    viewer_pid=$!
  else
    DISPLAY=$viewer_display starte "$dir/viewer.out" gst-launch-1.0 -q udpsrc port="$port" buffer-size=8000000 \
      caps="application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000" ! rtph264depay ! \
      avdec_h264 ! videoconvert ! ximagesink sync=false
    viewer_pid=$!
  fi
  echo "$host_pid $viewer_pid" >"$dir/pids"
  wait "$reader" || true
  local last
  last=$(cut -d' ' -f1 /proc/loadavg)
  beenden
  local r=$dir/reader.out erstes klingel=- ring bild
  erstes=$(sed -n 's/^ERSTES ms=\([0-9]*\).*/\1/p' "$r")
  if [ "$system" = telvarin ]; then  # the viewer's own times: ring -> first picture shown
    ring=$(grep -m1 'text1="KLINGEL an=' "$dir/viewer.out" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p')
    bild=$(grep -m1 'EREIGNIS art=zustand a=5 ' "$dir/viewer.out" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p')
    [ -n "$ring" ] && [ -n "$bild" ] && klingel=$((bild - ring))
  fi
  echo "$system $groesse:$modus $(feld p50_ms "$r") $(feld p95_ms "$r") $(feld fps "$r") $(feld cpu0_prozent "$r")" \
    "$(feld cpu1_prozent "$r") $(feld netz_kbps "$r") ${erstes:--} $last $klingel" >>"$tmp/ergebnisse"
  printf 'run %d  %-9s %-15s %s\n' "$run" "$system" "$groesse:$modus" "$(tail -1 "$tmp/ergebnisse" | cut -d' ' -f3-)"
}

echo "near the limit: ${#systeme[@]} systems, ${#zeilen[@]} rows, $runs interleaved runs of ${secs} s (after ${warmup} s" \
  "warm-up), $(nproc) cores, build $build"
echo "per run: p50 p95 (ms) fps host% viewer% loopback_kbit/s start->first_picture_ms load [ring->first_picture_ms]"
for ((run = 1; run <= runs; run++)); do
  for z in "${zeilen[@]}"; do
    for s in "${systeme[@]}"; do lauf "$run" "$s" "${z%%:*}" "${z##*:}"; done
  done
done

# Medians per row and system; the first picture over all 1080p runs of a system.
echo
echo "medians of $runs runs (first picture: viewer started -> first whole stamp on its screen, over all runs of that screen size); load: one-minute load at the runs' ends, lowest-highest"
printf '| %-16s | %-9s | %-14s | %-6s | %-14s | %-12s | %-11s | %-9s |\n' row system "p50 / p95 ms" fps \
  "host / viewer %" "loopback kbit/s" "first picture" load
printf '|%s|\n' "------------------|-----------|----------------|--------|-----------------|-----------------|---------------|-----------"
for z in "${zeilen[@]}"; do
  for s in "${systeme[@]}"; do
    awk -v s="$s" -v z="$z" -v g="${z%%:*}" '
      function median(a, n,   i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n == 0 ? "-" : (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2)
      }
      $1 == s && $2 == z { n++; for (k = 3; k <= 8; k++) v[k, n] = $k
        last[n] = $10; lo = (n == 1 || $10 < lo) ? $10 : lo; hi = (n == 1 || $10 > hi) ? $10 : hi }
      $1 == s && $2 ~ ("^" g ":") && $9 != "-" { e[++m] = $9 }
      END {
        for (k = 3; k <= 8; k++) { for (i = 1; i <= n; i++) t[i] = v[k, i]; med[k] = median(t, n) }
        still = z ~ /:still$/
        printf "| %-16s | %-9s | %-14s | %-6s | %-15s | %-15s | %-13s | %-9s |\n", z, s,
          still ? "-" : med[3] " / " med[4], still ? "-" : med[5], med[6] " / " med[7], med[8],
          median(e, m) " ms (n=" m + 0 ")", lo "-" hi
      }' "$tmp/ergebnisse"
  done
done
awk '$1 == "telvarin" && $2 ~ /^1920x1080:/ && $11 ~ /^[0-9]+$/ { print $11 }' "$tmp/ergebnisse" | sort -n |
  awk '{ v[NR] = $1 } END { if (NR) printf "telvarin, ring -> first picture shown (the viewer'"'"'s own log, 1920x1080 runs): median %s ms, %s-%s ms (n=%d)\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR], NR }'
