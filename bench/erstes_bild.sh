#!/usr/bin/env bash
# How soon a viewer has a connection and its first picture after it rings: SITZUNGEN (default 10)
# sessions on loopback through the relay. The host shares the screen of a private X server; each
# viewer rings it with the one-time code and paints into a window of its own on a second private X
# server, attached as its display surface the way the application attaches its video surface.
# From the viewer's own event times (monotonic clock): ring -> "verbunden" (state 4) and ring ->
# first picture decoded and shown (state 5). Prints each session, then median and worst of both;
# the goal for the first picture is 200 ms. Both sides run with their log on (TELVARIN_TRACE=info,
# wall-clock milliseconds), from which each session's phases are taken, each as ms after the ring:
# the host's ICE check starts (it sets the viewer's answer the moment the viewer is admitted), ICE
# connected, DTLS done (connected), the viewer's connection up (its DTLS done and its media keys
# set: the first picture cannot be read before), capture started, encoder made, first key frame encoded (builds
# that encode it while the connection is made), the viewer's first access unit, and the first
# picture shown; last how long the capture's start took (ms); then the median of each. The machine's one-minute load is printed at the start and
# the end of each run, as the machine may be shared. Each viewer prepares before it rings and waits
# for that (quandel_viewer_vorbereiten, as the application does while its connect form is open);
# VIEWER_VORBEREITUNG=0 leaves it to the session (--ohne-vorbereitung), for a comparison. The
# summary counts the sessions that took a preparation.
# BILDSCHIRM=wayland shares a headless GNOME desktop instead (mutter, PipeWire, WirePlumber and the
# desktop portal on a bus and runtime folder of their own): its screen-share dialog is answered
# once through mutter's remote-desktop interface before the timed sessions, which then start with
# the kept approval. BILDSCHIRM=beide runs both, one after the other. Both show the same
# four-colour client (tests/support/vierfarben.py); after the sessions the host's CPU is measured
# with one viewer connected, CPU_SEKUNDEN (default 5) on the still client and as long with its
# quadrants trading colours 30 times a second. Both desktops are 1280x720 (the size the dialog
# answer knows); X11_GROESSE (e.g. 1920x1080) sets the X11 one. On X11 the host process's first
# call (session 0, which pays the process's one-time start-up) is printed on its own, beside the
# median of the later ones, with whether its capture started on what the waiting host prepared
# (aufnahme_vorbereitet=ja|nein; "-" for builds that do not tell), and the capture memory the
# waiting host kept ready (X11; "-" for none).
# Usage: bench/erstes_bild.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
n=${SITZUNGEN:-10}
cpu_s=${CPU_SEKUNDEN:-5}
code=AbCd2345
source "$root/bench/prozesse.sh"
source "$root/bench/wayland_desktop.sh"
hilfe=$root/tests/support

# Waits up to $3 seconds until file $1 holds $2 lines matching pattern $4.
warte_auf() {
  local datei=$1 anzahl=$2 frist=$3 muster=$4
  for ((i = 0; i < frist * 20; i++)); do
    local gezaehlt
    gezaehlt=$(grep -c -- "$muster" "$datei" 2>/dev/null || true)
    [ "${gezaehlt:-0}" -ge "$anzahl" ] && return 0
    sleep 0.05
  done
  echo "kein \"$muster\" in $datei nach ${frist}s" >&2
  return 1
}

# xserver NAME SIZE VARIABLE: starts Xvfb and puts its display into VARIABLE. Not called in a
# command substitution: the server's PID must reach this shell's pids to be ended at the exit.
xserver() {
  exec 3>"$tmp/$1.nummer"
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  warte_auf "$tmp/$1.nummer" 1 10 '[0-9]'
  printf -v "$3" ':%s' "$(head -n1 "$tmp/$1.nummer")"
}

# CPU seconds (user + system) of process $1 so far.
cpu_s_von() { awk '{ print ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$1/stat"; }

# Wall-clock milliseconds of the day of the first log line in file $1 that holds $2, at or after
# millisecond $3; empty when there is none.
log_ms() {
  awk -v ab="$3" -v m="$2" '/^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9] / && index($0, m) {
    split($1, a, /[:.]/); t = ((a[1] * 60 + a[2]) * 60 + a[3]) * 1000 + a[4]
    if (t >= ab) { print t; exit } }' "$1"
}

last() { cut -d' ' -f1 /proc/loadavg; }

# The phases of the session in viewer log $1 against the host's log $2: one line of ms after the
# ring, "-" where a line is missing. The viewer's MESSBALKEN line is both an event (monotonic t_ms)
# and a log line (wall clock): the two clocks are tied there.
phasen() {
  local v=$1 h=$2
  local t_mess utc_mess ring bild
  t_mess=$(grep -m1 -- 'text1="MESSBALKEN' "$v" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p')
  utc_mess=$(log_ms "$v" 'MESSBALKEN' 0)
  ring=$(($(grep -m1 -- 'text1="KLINGEL an=' "$v" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p') - t_mess + utc_mess))
  bild=$(($(grep -m1 -- 'EREIGNIS art=zustand a=5 ' "$v" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p') - t_mess + utc_mess))
  local spur au_nach au=
  spur=$(log_ms "$v" 'Remote-Video-Track empfangen' "$ring")
  au_nach=$(grep -m1 -o 'erste_au_nach_ms=[0-9]*' "$v" | cut -d= -f2 || true)
  [ -n "$spur" ] && [ -n "$au_nach" ] && au=$((spur + au_nach))
  local zeile="" t
  for t in "$(log_ms "$h" 'ICE-Verbindungszustand: checking' "$ring")" \
    "$(log_ms "$h" 'ICE-Verbindungszustand: connected' "$ring")" \
    "$(log_ms "$h" '] Verbindungszustand: connected' "$ring")" \
    "$(log_ms "$v" '] Verbindungszustand: connected' "$ring")" \
    "$(log_ms "$h" 'gestartet — echter Bildschirm' "$ring")" \
    "$(log_ms "$h" 'Encoder Hardware-beschleunigt' "$ring")" \
    "$(log_ms "$h" 'Erstes Bild kodiert' "$ring")" "$au" "$bild"; do
    if [ -n "$t" ] && [ "$t" -le "$bild" ]; then zeile+=" $((t - ring))"; else zeile+=" -"; fi
  done
  # How long the capture's start took: from the send size's line, which comes right before it.
  local geometrie gestartet
  geometrie=$(log_ms "$h" 'SENDE-GEOMETRIE' "$ring")
  gestartet=$(log_ms "$h" 'gestartet — echter Bildschirm' "$ring")
  if [ -n "$geometrie" ] && [ -n "$gestartet" ]; then zeile+=" $((gestartet - geometrie))"; else zeile+=" -"; fi
  echo "${zeile# }"
}
phasen_namen=(ice_start ice_verbunden dtls_verbunden viewer_verbunden aufnahme encoder keyframe erste_au bild aufnahme_dauer)

# The median of the numbers on stdin, one a line ("-" for none).
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

auswerten() {
  local werte
  werte=$(cat)
  printf 'median %s ms  schlechteste %s ms' "$(median <<<"$werte")" "$(sort -n <<<"$werte" | tail -n1)"
}

# One run: the host on art ("x11" or "wayland"), n timed sessions, then the CPU figures.
lauf() {
  local art=$1 host_env=() anzeige client_env=() erster_anruf=
  mkdir -p "$tmp/$art"
  if [ "$art" = wayland ]; then
    wayland_desktop "$art"
    host_env=("${wl_env[@]}")
    client_env=("${wl_env[@]}")
  else
    xserver "$art" "${X11_GROESSE:-1280x720}x24" anzeige
    mkdir -p "$tmp/$art/heim"
    host_env=(XDG_SESSION_TYPE=x11 WAYLAND_DISPLAY= DISPLAY="$anzeige" HOME="$tmp/$art/heim")
    client_env=(DISPLAY="$anzeige" GDK_BACKEND=x11)
  fi
  # The still client; a second one, moving, is started over it for the moving-screen figure.
  env "${client_env[@]}" /usr/bin/python3 "$hilfe/vierfarben.py" >"$tmp/$art/client.log" 2>&1 &
  pids+=($!)
  warte_auf "$tmp/$art/client.log" 1 20 BEREIT

  local last_anfang
  last_anfang=$(last)
  env "${host_env[@]}" TELVARIN_TRACE=info QUANDEL_UDP_ADDR=127.0.0.1:0 "$build/tools/sitzung/sitzung" --eigene-id 111222333 \
    --url "$url" --host --wartet --zugangsart 1 --geheimnis "$code" --sitzungen "$((n + 2))" \
    >"$tmp/$art/host.log" 2>&1 &
  local host=$!
  pids+=("$host")

  # Session 0 answers the desktop's dialog (Wayland; untimed), the last one measures the CPU.
  : >"$tmp/$art/zeiten"
  for ((s = 0; s <= n + 1; s++)); do
    warte_auf "$tmp/$art/host.log" "$((s + 1))" 20 'EREIGNIS art=zustand a=2 '
    sleep 0.3 # the host's registration travels behind its "wartet"
    local log=$tmp/$art/viewer$s.log klicker=
    if [ "$s" = 0 ] && [ "$art" = wayland ]; then
      env "${wl_env[@]}" /usr/bin/python3 "$hilfe/mutter_fern.py" dialog annehmen >/dev/null 2>&1 &
      klicker=$!
      pids+=("$klicker")
    fi
    DISPLAY=$dpy_viewer HOME=$tmp/viewer_heim TELVARIN_TRACE=info "$build/tools/sitzung/sitzung" --eigene-id 444555666 \
      --ziel-id 111222333 --url "$url" --klingelt --zugangsart 1 --geheimnis "$code" --zeilen --zeitstempel \
      --fenster "${viewer_flags[@]}" >"$log" 2>&1 &
    local viewer=$!
    warte_auf "$log" 1 60 'EREIGNIS art=zustand a=5 '
    [ -n "$klicker" ] && kill "$klicker"
    if [ "$s" = "$((n + 1))" ]; then
      sleep 2 # the start's own work is over
      local a b
      a=$(cpu_s_von "$host")
      sleep "$cpu_s"
      b=$(cpu_s_von "$host")
      cpu_still=$(awk "BEGIN { printf \"%.1f\", ($b - $a) * 100 / $cpu_s }")
      env "${client_env[@]}" /usr/bin/python3 "$hilfe/vierfarben.py" --bewegt >/dev/null 2>&1 &
      local bewegt=$!
      pids+=("$bewegt")
      sleep 2
      a=$(cpu_s_von "$host")
      sleep "$cpu_s"
      b=$(cpu_s_von "$host")
      cpu_bewegt=$(awk "BEGIN { printf \"%.1f\", ($b - $a) * 100 / $cpu_s }")
      kill "$bewegt"
    fi
    kill -INT "$viewer"
    wait "$viewer" || true
    warte_auf "$tmp/$art/host.log" "$((s + 1))" 20 'EREIGNIS art=zustand a=6 '
    t() { grep -m1 -- "$1" "$log" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p'; }
    local ring verbunden bild
    ring=$(t 'text1="KLINGEL an=')
    verbunden=$(t 'EREIGNIS art=zustand a=4 ')
    bild=$(t 'EREIGNIS art=zustand a=5 ')
    if [ "$s" = 0 ] && [ "$art" = x11 ]; then
      local vorbereitet
      vorbereitet=$(grep -m1 -o 'Aufnahme gestartet vorbereitet=[a-z]*' "$tmp/$art/host.log" | cut -d= -f2 || true)
      erster_anruf="klingeln->verbunden $((verbunden - ring)) ms  klingeln->erstes_bild $((bild - ring)) ms  phasen: $(phasen "$log" "$tmp/$art/host.log")  aufnahme_vorbereitet=${vorbereitet:--}"
      echo "$art erster Anruf des Host-Prozesses: $erster_anruf"
    fi
    [ "$s" = 0 ] || [ "$s" = "$((n + 1))" ] && continue
    echo "$((verbunden - ring)) $((bild - ring))" >>"$tmp/$art/zeiten"
    local p
    p=$(phasen "$log" "$tmp/$art/host.log")
    echo "$p" >>"$tmp/$art/phasen"
    printf '%s sitzung %2d: klingeln->verbunden %4d ms  klingeln->erstes_bild %4d ms  phasen: %s\n' "$art" "$s" \
      "$((verbunden - ring))" "$((bild - ring))" "$p"
  done
  local median_phasen="" i
  for i in "${!phasen_namen[@]}"; do
    median_phasen+=" ${phasen_namen[$i]}=$(cut -d' ' -f$((i + 1)) "$tmp/$art/phasen" | { grep -v -- - || true; } | median)"
  done
  ergebnis+=("ERSTES-BILD bildschirm=$art sitzungen=$n"
    "  klingeln->verbunden:    $(cut -d' ' -f1 "$tmp/$art/zeiten" | auswerten)"
    "  klingeln->erstes_bild:  $(cut -d' ' -f2 "$tmp/$art/zeiten" | auswerten)  (Ziel: höchstens 200 ms)"
    "  phasen, median ms nach dem Klingeln:$median_phasen"
    "  erster Anruf des Host-Prozesses (nicht im Median): ${erster_anruf:--}"
    "  viewer vorbereitet (übernommen): $(cat "$tmp/$art/viewer"*.log | grep -c 'Viewer-Vorbereitung übernommen' || true) von $((n + 2)) Sitzungen"
    "  vom wartenden Host vorgehalten (Aufnahmespeicher): $(grep -m1 -o 'Aufnahmespeicher vorgehalten: [0-9]* MB' "$tmp/$art/host.log" | grep -o '[0-9]* MB' || echo -)"
    "  host_cpu (ein Kern = 100 %): still ${cpu_still} %  bewegt ${cpu_bewegt} %"
    "  last (eine Minute): am Anfang $last_anfang, am Ende $(last)")
}

# A session bus of the script's own, ended with it: without one the X11 side's GTK client
# autolaunched one through dbus-launch, which outlived the script. No accessibility bus on it (GTK
# would activate at-spi's two daemons, which outlive the bus too).
dbus-daemon --session --address="unix:path=$tmp/sitzungsbus" --nofork >/dev/null 2>&1 &
pids+=($!)
for ((i = 0; i < 200; i++)); do [ -S "$tmp/sitzungsbus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/sitzungsbus NO_AT_BRIDGE=1

dpy_viewer=''
xserver viewer 1920x1080x24 dpy_viewer
"$build/tools/vermittlung/vermittlung" --adresse 127.0.0.1 --port 0 >"$tmp/vermittlung.log" &
pids+=($!)
warte_auf "$tmp/vermittlung.log" 1 10 '^VERMITTLUNG '
url="ws://127.0.0.1:$(sed -n 's/.* port=\([0-9]*\) .*/\1/p' "$tmp/vermittlung.log")/ws"
mkdir -p "$tmp/viewer_heim"
export QUANDEL_UDP_ADDR=127.0.0.1:0

viewer_flags=()
[ "${VIEWER_VORBEREITUNG:-1}" = 0 ] && viewer_flags=(--ohne-vorbereitung)
ergebnis=()
case ${BILDSCHIRM:-x11} in
  x11) lauf x11 ;;
  wayland) lauf wayland ;;
  beide) lauf x11 && lauf wayland ;;
  *) echo "BILDSCHIRM: x11, wayland oder beide" >&2; exit 2 ;;
esac
printf '%s\n' "${ergebnis[@]}"
