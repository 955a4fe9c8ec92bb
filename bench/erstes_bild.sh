#!/usr/bin/env bash
# How soon a viewer has a connection and its first picture after it rings: SITZUNGEN (default 10)
# sessions on loopback through the relay. The host shares the screen of a private X server; each
# viewer rings it with the one-time code and paints into a window of its own on a second private X
# server, attached as its display surface the way the application attaches its video surface.
# From the viewer's own event times (monotonic clock): ring -> "verbunden" (state 4) and ring ->
# first picture decoded and shown (state 5). Prints each session, then median and worst of both;
# the goal for the first picture is 500 ms.
# Usage: bench/erstes_bild.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
n=${SITZUNGEN:-10}
code=AbCd2345
source "$root/bench/prozesse.sh"

# Waits up to $3 seconds until file $1 holds $2 lines matching pattern $4.
warte_auf() {
  local datei=$1 anzahl=$2 frist=$3 muster=$4
  for ((i = 0; i < frist * 20; i++)); do
    [ "$(grep -c -- "$muster" "$datei" 2>/dev/null || true)" -ge "$anzahl" ] && return 0
    sleep 0.05
  done
  echo "kein \"$muster\" in $datei nach ${frist}s" >&2
  return 1
}

xserver() {
  exec 3>"$tmp/$1.nummer"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  warte_auf "$tmp/$1.nummer" 1 10 '[0-9]'
  echo ":$(head -n1 "$tmp/$1.nummer")"
}
dpy_host=$(xserver host)
dpy_viewer=$(xserver viewer)

"$build/tools/vermittlung/vermittlung" --adresse 127.0.0.1 --port 0 >"$tmp/vermittlung.log" &
pids+=($!)
warte_auf "$tmp/vermittlung.log" 1 10 '^VERMITTLUNG '
url="ws://127.0.0.1:$(sed -n 's/.* port=\([0-9]*\) .*/\1/p' "$tmp/vermittlung.log")/ws"

mkdir -p "$tmp/host_heim" "$tmp/viewer_heim"
export QUANDEL_UDP_ADDR=127.0.0.1:0
DISPLAY=$dpy_host HOME=$tmp/host_heim "$build/tools/sitzung/sitzung" --eigene-id 111222333 --url "$url" --host \
  --wartet --zugangsart 1 --geheimnis "$code" --sitzungen "$n" >"$tmp/host.log" 2>&1 &
pids+=($!)

: >"$tmp/zeiten"
for ((s = 1; s <= n; s++)); do
  warte_auf "$tmp/host.log" "$s" 20 'EREIGNIS art=zustand a=2 '
  sleep 0.3  # the host's registration travels behind its "wartet"
  log=$tmp/viewer$s.log
  DISPLAY=$dpy_viewer HOME=$tmp/viewer_heim "$build/tools/sitzung/sitzung" --eigene-id 444555666 --ziel-id 111222333 \
    --url "$url" --klingelt --zugangsart 1 --geheimnis "$code" --zeilen --zeitstempel --fenster >"$log" 2>&1 &
  viewer=$!
  warte_auf "$log" 1 20 'EREIGNIS art=zustand a=5 '
  kill -INT "$viewer"
  wait "$viewer" || true
  warte_auf "$tmp/host.log" "$s" 20 'EREIGNIS art=zustand a=6 '
  t() { grep -m1 -- "$1" "$log" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p'; }
  ring=$(t 'text1="KLINGEL an=')
  verbunden=$(t 'EREIGNIS art=zustand a=4 ')
  bild=$(t 'EREIGNIS art=zustand a=5 ')
  echo "$((verbunden - ring)) $((bild - ring))" >>"$tmp/zeiten"
  printf 'sitzung %2d: klingeln->verbunden %4d ms  klingeln->erstes_bild %4d ms\n' "$s" "$((verbunden - ring))" \
    "$((bild - ring))"
done

auswerten() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %d ms  schlechteste %d ms", m, v[NR] }'
}
echo "ERSTES-BILD sitzungen=$n"
echo "  klingeln->verbunden:    $(cut -d' ' -f1 "$tmp/zeiten" | auswerten)"
echo "  klingeln->erstes_bild:  $(cut -d' ' -f2 "$tmp/zeiten" | auswerten)  (Ziel: höchstens 500 ms)"
