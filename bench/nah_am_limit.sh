#!/usr/bin/env bash
# Near the limit, side by side: this project's session, x11vnc with the TigerVNC viewer
# (xtigervncviewer) and a GStreamer x264 pipeline (ximagesrc, x264enc ultrafast/zerolatency, RTP over
# UDP, avdec_h264, ximagesink), each between two private X servers on loopback, interleaved in one
# batch: every run goes through all rows and all three systems, RUNS runs (default 3) of SECONDS
# (default 5) measured per row after a warm-up of AUFWAERMEN s (default 6; a heavily loaded machine can
# take longer to connect). Glass to glass as bench/glas_zu_glas.sh
# measures it: a stamp writer draws the millisecond clock on the host's screen every 1/60 s (still,
# a moving 480x270 box, the whole screen panning, or "hart": hard content, a plasma changing
# everywhere under scrolling pseudo-text, bench/glas/hartes_bild.hpp), a reader reads it off the
# viewer's screen every millisecond (the stamp grows with the screen's width, so that it survives a downscale to
# the viewer's 1920 pixels). This project's viewer paints into the reader's window, 1920x1080 for
# every host size; the peers' viewers show the host's screen 1:1 on a viewer screen of its size.
# Each run prints p50/p95 latency, stamps per second, host and viewer CPU (% of one core) and that of
# the host's X server (which copies what a host grabs), bytes
# per second on the loopback interface (the script runs in a network namespace of its own, so only
# the system measured sends there), start of the viewer to its first whole stamp, and the machine's
# one-minute load; in the "hart" rows also the quality of the picture shown: the reader draws the
# writer's picture again for the stamp in a grab of its screen and prints the PSNR against it
# (median of 10 grabs, the stamp's rows left out; 1:1 only, so a host of 1920x1080). Then the
# medians per row and system with the load's range.
# A row SIZE:MODE@<R>mbit[<L>%] runs across a constrained link instead of loopback: the host side
# (this script's namespace, 10.77.1.2) and the viewer side (a namespace of its own, 10.77.2.2) each
# joined by a veth pair to a router namespace between them, which forwards with a token bucket of
# R Mbit/s on each of its two egresses (tbf, burst 16 kB, at most 50 ms queued: a bottleneck's
# queue, seen by neither end's sockets), VERZOEGERUNG_MS (default 10) ms of delay each way
# (bench/netz/verzoegerer, NFQUEUE: TCP and UDP alike; where libnetfilter_queue is missing,
# bench/netz/tunleitung, two TUN devices the router's policy routes pass each direction through)
# and, with L, L % random loss on each
# direction on its own (iptables statistic). Everything crosses it: this project's media (each side
# bound to its veth address by QUANDEL_UDP_ADDR), VNC's TCP, GStreamer's RTP, the viewer's
# signalling; the viewer's X server, its reader and viewer run in the viewer's namespace. The bytes
# column then counts both directions on the viewer's veth, and each run prints
# the loss seen on the router and how late the delay released. Before the first such row the link
# is checked once: ping idle and during a TCP transfer, TCP and UDP throughput.
#   bench/nah_am_limit.sh [BUILD_DIR] [RUNS] [SECONDS]
# ZEILEN (default "1920x1080:still 1920x1080:box 1920x1080:pan 1920x1080:hart 2560x1440:pan
# 3840x2160:pan" and the
# constrained rows "1920x1080:box@20mbit 1920x1080:pan@20mbit 1920x1080:box@20mbit1%
# 1920x1080:pan@20mbit1%"; ZEILEN=eng: only those four; a MODE ending in +last, e.g.
# 1920x1080:pan+last, runs that row with LAST_SCHLEIFEN (default 8) busy loops beside it, from before
# the session's start to the end of its measurement) and SYSTEME (default "telvarin vnc
# gstreamer") choose what runs. SYSTEME=anwendung runs this project's application (build/app/telvarin,
# Qt on xcb) as the viewer instead of the session tool, its window on a 1920x1080 screen that the
# reader reads (the window fits the host's screen into its picture area, smaller and below its bar:
# the reader finds the stamp there, STEMPEL_SUCHEN; no PSNR, which compares 1:1), and adds its GUI thread's CPU (% of one core, the same seconds) to each run's line. Needs root (or user namespaces) for the network namespaces, and the
# peers and the delay: scripts/install-deps --bench.
set -euo pipefail
source "$(dirname "$0")/eigenes_netz.sh" "$@"

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
secs=${3:-5}
zeilen_eng="1920x1080:box@20mbit 1920x1080:pan@20mbit 1920x1080:box@20mbit1% 1920x1080:pan@20mbit1%"
zeilen_text=${ZEILEN:-1920x1080:still 1920x1080:box 1920x1080:pan 1920x1080:hart 2560x1440:pan 3840x2160:pan $zeilen_eng}
[ "$zeilen_text" = eng ] && zeilen_text=$zeilen_eng
read -r -a zeilen <<<"$zeilen_text"
read -r -a systeme <<<"${SYSTEME:-telvarin vnc gstreamer}"
warmup=${AUFWAERMEN:-6}
last_schleifen=${LAST_SCHLEIFEN:-8}
source "$root/bench/prozesse.sh"
benoetigt=(Xvfb)
[[ " ${systeme[*]} " == *" vnc "* ]] && benoetigt+=(x11vnc xtigervncviewer)
[[ " ${systeme[*]} " == *" gstreamer "* ]] && benoetigt+=(gst-launch-1.0)
for p in "${benoetigt[@]}"; do
  command -v "$p" >/dev/null || { echo "fehlt: $p (scripts/install-deps --bench)" >&2; exit 2; }
done

# The constrained link, when a row asks for one: namespaces held by a sleeping process each (gone,
# with their veths, when it ends), addressed through /proc.
verzoegerung_ms=${VERZOEGERUNG_MS:-10}
im_router=() im_viewer=()
if [[ " ${zeilen[*]}" == *@* ]]; then
  verzoegerung_art=nfqueue
  [ -x "$build/bench/verzoegerer" ] || verzoegerung_art=tun
  [ $verzoegerung_art = nfqueue ] || [ -x "$build/bench/tunleitung" ] ||
    { echo "fehlt: $build/bench/verzoegerer or tunleitung (scripts/install-deps --bench, then build)" >&2; exit 2; }
  unshare -n sleep infinity &
  router_ns=$!
  pids+=($!)
  unshare -n sleep infinity &
  viewer_ns=$!
  pids+=($!)
  for p in $router_ns $viewer_ns; do
    for _ in $(seq 100); do [ "$(readlink /proc/$p/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.02; done
  done
  im_router=(nsenter --net=/proc/$router_ns/ns/net)
  im_viewer=(nsenter --net=/proc/$viewer_ns/ns/net)
  ip link add h0 type veth peer name rh netns "$router_ns"
  "${im_viewer[@]}" ip link add v0 type veth peer name rv netns "$router_ns"
  ip addr add 10.77.1.2/24 dev h0
  ip link set h0 up
  ip route add default via 10.77.1.1
  "${im_router[@]}" sh -c 'ip link set lo up && ip addr add 10.77.1.1/24 dev rh && ip addr add 10.77.2.1/24 dev rv &&
    ip link set rh up && ip link set rv up && sysctl -qw net.ipv4.ip_forward=1'
  "${im_viewer[@]}" sh -c 'ip link set lo up && ip addr add 10.77.2.2/24 dev v0 && ip link set v0 up &&
    ip route add default via 10.77.2.1'
  if [ $verzoegerung_art = nfqueue ]; then
    "${im_router[@]}" "$build/bench/verzoegerer" 0 "$verzoegerung_ms" >"$tmp/verzoegerer.out" 2>&1 &
  else
    "${im_router[@]}" "$build/bench/tunleitung" tvh tvv "$verzoegerung_ms" >"$tmp/verzoegerer.out" 2>&1 &
  fi
  verzoegerer=$!
  pids+=($!)
  for _ in $(seq 100); do grep -qs BEREIT "$tmp/verzoegerer.out" && break; sleep 0.05; done
  grep -qs BEREIT "$tmp/verzoegerer.out" || { cat "$tmp/verzoegerer.out" >&2; exit 2; }
  # What the host's side sends goes out into tvh and comes back in from tvv after the delay, then on
  # to the viewer; the other way round likewise. The packets come in on a device their source is
  # not routed through: reverse-path filtering off.
  [ $verzoegerung_art = nfqueue ] || "${im_router[@]}" sh -c 'ip link set tvh up && ip link set tvv up &&
    for c in all default tvh tvv; do sysctl -qw net.ipv4.conf.$c.rp_filter=0; done &&
    ip route add default dev tvh table 101 && ip rule add iif rh table 101 &&
    ip route add default dev tvv table 102 && ip rule add iif rv table 102'
  durchlass=(-j NFQUEUE --queue-num 0)
  [ $verzoegerung_art = nfqueue ] || durchlass=(-j ACCEPT)
fi

# strecke LINK: the router's shaping for the next run (LINK as after a row's @).
strecke() {
  local rate=${1%%mbit*} verlust=${1#*mbit} dev
  verlust=${verlust%\%}
  "${im_router[@]}" iptables -F FORWARD
  for dev in rh rv; do
    "${im_router[@]}" tc qdisc replace dev $dev root tbf rate "${rate}mbit" burst 16kb latency 50ms
    if [ -n "$verlust" ]; then
      "${im_router[@]}" iptables -A FORWARD -o $dev -m statistic --mode random \
        --probability "$(awk -v l="$verlust" 'BEGIN { print l / 100 }')" -j DROP
    fi
    "${im_router[@]}" iptables -A FORWARD -o $dev "${durchlass[@]}"
  done
}

# What the router did since strecke: packets dropped of those forwarded, per direction; and how late
# the delay let them go (the delay's own report).
strecke_bericht() {
  kill -USR1 "$verzoegerer"
  local zeilen_vorher
  zeilen_vorher=$(grep -c VERZOEGERT "$tmp/verzoegerer.out" || true)
  for _ in $(seq 40); do [ "$(grep -c VERZOEGERT "$tmp/verzoegerer.out" || true)" -gt "$zeilen_vorher" ] && break; sleep 0.05; done
  "${im_router[@]}" iptables -L FORWARD -v -x -n | awk -v spaet="$(grep VERZOEGERT "$tmp/verzoegerer.out" | tail -1)" '
    $3 == "DROP" { weg[$7] = $1 } $3 == "NFQUEUE" || $3 == "ACCEPT" { durch[$7] = $1 }
    END {
      sub(/^VERZOEGERT /, "", spaet)
      printf "        link: host->viewer %d of %d packets dropped (%.2f %%), viewer->host %d of %d (%.2f %%); delay released late: %s\n",
        weg["rv"], weg["rv"] + durch["rv"], 100 * weg["rv"] / (weg["rv"] + durch["rv"] + 1e-9),
        weg["rh"], weg["rh"] + durch["rh"], 100 * weg["rh"] / (weg["rh"] + durch["rh"] + 1e-9), spaet
    }'
}

# What this project's two sessions logged about the link (at info level on a link): the path ICE
# chose, the viewer's repairs and what it gave up, what its decode queue held at most (and how long
# a unit waited, how many pictures it decoded without painting), the pictures the host sent and the
# key frames it was asked for, its rate.
sitzung_bericht() {
  local h=$1/host.out v=$1/viewer.out
  awk -v weg="$(sed -n 's/^WEG-ADRESSE lokal=\([^ ]*\) remote=\([^ ]*\)$/\1 -> \2/p' "$h" | head -1)" '
    FILENAME == ARGV[1] && /PLI\/FIR empfangen/ { pli++ }
    FILENAME == ARGV[1] && / NETZLAGE / { for (i = 1; i <= NF; i++) if ($i ~ /^verlust_nack_prozent=/) { sub(/.*=/, "", $i); nack += $i; nn++ } }
    FILENAME == ARGV[1] && / BITRATE-BELEG / { for (i = 1; i <= NF; i++) if ($i ~ /^(soll|ist)_kbps=/) { split($i, kv, "="); letzt[kv[1]] = kv[2] } }
    FILENAME == ARGV[1] && /BITRATE-REGLER/ { regler++ }
    FILENAME == ARGV[1] && /^SENDER-ERGEBNIS / { sub(/.*gesendet=/, ""); gesendet = $1 }
    FILENAME == ARGV[2] && /Decoder im Rückstand/ { rueck++; for (i = 1; i <= NF; i++) if ($i == "AU(s)") aus += $(i - 1) }
    FILENAME == ARGV[2] && /Dekodierfaden: / { for (i = 1; i <= NF; i++) {
        if ($i == "Bild(er),") bilder = $(i - 1); if ($i == "nur") nur = $(i - 1)
        if ($i == "höchstens") stoss = $(i + 1); if ($i == "Wartezeit") warte = $(i + 1) } }
    FILENAME == ARGV[2] && /RTP-Lücke endgültig/ { aufgegeben++ }
    FILENAME == ARGV[2] && /^EMPFAENGER-ERGEBNIS / { erg = $2 " " $3 }
    FILENAME == ARGV[2] && /^EMPFAENGER-VERLUST / { verl = $2 " " $3 " " $4 " " $5 }
    END {
      printf "        telvarin: path %s; viewer: %s, %s, gaps given up %d, decoder behind %d times (%d units skipped, each a PLI);" \
        " queue: at most %s units at once, longest wait %s ms, %s of %s pictures decoded unpainted (a newer one waited);" \
        " host: sent %s frames, %d PLI/FIR (each a forced key frame), NACKed %.2f %% of packets (mean per second), %d rate changes, last soll/ist %s/%s kbit/s\n",
        weg, erg, verl, aufgegeben, rueck, aus, stoss, warte, nur, bilder, gesendet, pli, nn ? nack / nn : 0, regler, letzt["soll_kbps"], letzt["ist_kbps"]
    }' "$h" "$v"
}

# ping's summary, where ping is installed.
ping_zeile() {
  if command -v ping >/dev/null; then ping -q "$@" | tail -2 | tr '\n' ' '; else echo "(no ping here)"; fi
}

# The link checked once before its first row: ping (RTT: twice the delay, plus the bucket's queue
# while a transfer fills it), a TCP transfer of 4 s and UDP offered at twice the rate for 3 s.
strecke_pruefen() {
  local link=$1 rate=${1%%mbit*} e
  strecke "$link"
  echo "link $link: host 10.77.1.2 -- router -- viewer 10.77.2.2; tbf ${rate} Mbit/s each way (burst 16 kB, queue <= 50 ms)," \
    "${verzoegerung_ms} ms delay each way ($verzoegerung_art), loss '${link#*mbit}' per direction, each on its own"
  echo "  ping idle:      $(ping_zeile -c 100 -i 0.01 10.77.2.2)"
  "${im_viewer[@]}" python3 "$root/bench/netz/durchsatz.py" empfangen tcp 10.77.2.2 5201 >"$tmp/tcp.out" &
  e=$!
  for _ in $(seq 100); do grep -qs BEREIT "$tmp/tcp.out" && break; sleep 0.05; done
  python3 "$root/bench/netz/durchsatz.py" senden tcp 10.77.2.2 5201 4 &
  local s=$!
  sleep 1
  echo "  ping under TCP: $(ping_zeile -c 25 -i 0.1 10.77.2.2)"
  wait "$s"
  wait "$e"
  "${im_viewer[@]}" python3 "$root/bench/netz/durchsatz.py" empfangen udp 10.77.2.2 5202 >"$tmp/udp.out" &
  e=$!
  for _ in $(seq 100); do grep -qs BEREIT "$tmp/udp.out" && break; sleep 0.05; done
  python3 "$root/bench/netz/durchsatz.py" senden udp 10.77.2.2 5202 3 $((2 * rate))
  wait "$e"
  echo "  throughput host->viewer: $(grep DURCHSATZ "$tmp/tcp.out"), UDP offered at $((2 * rate)) Mbit/s: $(grep DURCHSATZ "$tmp/udp.out")"
  strecke_bericht
}

# One relay for every row: on a constrained link the viewer reaches it across the link.
relay_addr=127.0.0.1
[ -n "${im_viewer[*]}" ] && relay_addr=0.0.0.0
"$build/tools/vermittlung/vermittlung" --adresse "$relay_addr" --port 0 >"$tmp/relay.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qo '[0-9]\{4,5\}' "$tmp/relay.out" && break; sleep 0.05; done
relay_port=$(grep -o '[0-9]\{4,5\}' "$tmp/relay.out" | head -1)

host_display='' viewer_display=''

# xserver NAME SIZE [PREFIX...]: starts Xvfb (black root), sets ${NAME}_display. Its clients run in
# the same network namespace and reach it by its abstract socket there: the file socket in
# /tmp/.X11-unix may belong to another X server of the same number in another namespace.
xserver() {
  local name=$1 fifo=$dir/$1.fd groesse=$2
  shift 2
  "$@" Xvfb -displayfd 3 -screen 0 "${groesse}x24" -nolisten tcp -br 3>"$fifo" 2>/dev/null &
  lauf_pids+=($!)
  pids+=($!)
  printf -v "${name}_xpid" '%s' "$!"
  for _ in $(seq 100); do [ -s "$fifo" ] && break; sleep 0.05; done
  printf -v "${name}_display" ':%s' "$(head -c 16 "$fifo" | tr -dc 0-9)"
}

# The rate the peer's x264 gets: about what this project's rate control reaches while panning.
kbps_fuer() {
  case $1 in
    1920x1080) echo 9000 ;;
    2560x1440) echo 14000 ;;
    *) echo 25000 ;;
  esac
}

# A field of the reader's result, "-" when it has none (a process gone before the end).
feld() {
  local v
  v=$(sed -n "s/.* $1=\([0-9.]*\).*/\1/p" "$2" | head -1)
  echo "${v:--}"
}
# The reader's quality figure, "-" without one (other rows, or no grab with a whole stamp).
psnr() {
  local v
  v=$(sed -n 's/^GUETE n=[1-9][0-9]* psnr_db=\([0-9.]*\).*/\1/p' "$1" | head -1)
  echo "${v:--}"
}

nummer=0
lauf() {  # lauf RUN SYSTEM SIZE MODE [LINK]: one measured session; appends a line to $tmp/ergebnisse
  local run=$1 system=$2 groesse=$3 modus=${4%+last} link=${5:-}
  local host_addr=127.0.0.1 viewer_addr=127.0.0.1 drin=() geraet=lo spur=()
  if [ -n "$link" ]; then
    host_addr=10.77.1.2 viewer_addr=10.77.2.2 drin=("${im_viewer[@]}") geraet=v0 spur=(env TELVARIN_TRACE=info)
    strecke "$link"
  fi
  local url="ws://$host_addr:$relay_port/ws"
  nummer=$((nummer + 1))
  dir=$tmp/$nummer
  mkdir -p "$dir/h" "$dir/v"
  lauf_pids=()
  local viewer_groesse=$groesse reader_art=schirm
  if [ "$system" = telvarin ]; then viewer_groesse=1920x1080 reader_art=fenster; fi
  if [ "$system" = anwendung ]; then viewer_groesse=1920x1080; fi
  # A loaded row: busy loops from before the session's start to the end of its measurement.
  if [[ $4 == *+last ]]; then
    local schleife
    for ((schleife = 0; schleife < last_schleifen; schleife++)); do starte /dev/null sh -c 'while :; do :; done'; done
  fi
  xserver host "$groesse"
  xserver viewer "$viewer_groesse" "${drin[@]}"
  DISPLAY=$host_display starte "$dir/schreiber.out" "$build/bench/stempelschreiber" "$modus" $((warmup + secs + 30))
  local port=$((5900 + nummer)) host_pid viewer_pid gui_pid=
  case $system in
    vnc)
      starte "$dir/host.out" x11vnc -display "$host_display" -rfbport "$port" -listen "$host_addr" -nopw -forever \
        -shared -quiet
      host_pid=$!
      for _ in $(seq 100); do ss -ltn | grep -q ":$port " && break; sleep 0.05; done
      ;;
    gstreamer)
      starte "$dir/host.out" gst-launch-1.0 -q ximagesrc display-name="$host_display" use-damage=false \
        show-pointer=false ! "video/x-raw,framerate=60/1" ! queue max-size-buffers=1 leaky=downstream ! \
        videoconvert ! x264enc tune=zerolatency speed-preset=ultrafast bitrate="$(kbps_fuer "$groesse")" \
        key-int-max=60 ! rtph264pay config-interval=-1 mtu=1200 ! udpsink host="$viewer_addr" port="$port" sync=false
      host_pid=$!
      ;;
  esac
  local proben=0 suchen=0
  [ "$modus" = hart ] && proben=10
  # The application fits the host's screen into the picture area of its window: the reader finds
  # the stamp there, scaled.
  [ "$system" = anwendung ] && suchen=1
  STEMPEL_SUCHEN=$suchen GUETE_PROBEN=$proben NETZ_GERAET=$geraet DISPLAY=$viewer_display starte "$dir/reader.out" "${drin[@]}" "$build/bench/pixelleser" "$reader_art" "$warmup" "$secs" 1 \
    "$dir/pids"
  local reader=$! reader_start=$EPOCHREALTIME
  if [ "$system" = telvarin ]; then
    # A loaded machine can take seconds to open the window: without its id the viewer would paint nowhere.
    for _ in $(seq 600); do grep -qs FENSTER "$dir/reader.out" && break; sleep 0.05; done
    local n=$((RANDOM % 9000000 + 1000000)) win code
    win=$(awk '/FENSTER/ {print $2}' "$dir/reader.out")
    XDG_SESSION_TYPE=x11 WAYLAND_DISPLAY= HOME=$dir/h DISPLAY=$host_display QUANDEL_UDP_ADDR=$host_addr:0 starte "$dir/host.out" "${spur[@]}" \
      "$build/tools/sitzung/sitzung" --eigene-id "1${n}1" --url "$url" --host --wartet --zeilen --zugangsart 1
    host_pid=$!
    for _ in $(seq 600); do grep -qs 'art=zustand a=2 ' "$dir/host.out" && break; sleep 0.05; done
    sleep 0.3 # the host's registration travels behind its "wartet"
    code=$(sed -n 's/.*art=einmalcode.*text1="\([^"]*\)".*/\1/p' "$dir/host.out" | head -1)
    HOME=$dir/v DISPLAY=$viewer_display QUANDEL_UDP_ADDR=$viewer_addr:0 starte "$dir/viewer.out" \
      "${spur[@]}" "${drin[@]}" "$build/tools/sitzung/sitzung" --eigene-id "2${n}2" --ziel-id "1${n}1" --url "$url" --klingelt --zeilen \
      --zugangsart 1 --geheimnis "$code" --anzeige-fenster "$win" --zeitstempel
    viewer_pid=$!
  elif [ "$system" = anwendung ]; then
    # The application rings with the fixed password of a scripted start; the host knows it from
    # its access file, which the C interface writes.
    local n=$((RANDOM % 9000000 + 1000000))
    mkdir -p "$dir/v/.config/Telvarin" "$dir/v/.config/telvarin" "$dir/run"
    chmod 700 "$dir/run"
    python3 -c 'import ctypes, sys; sys.exit(ctypes.CDLL(sys.argv[1]).quandel_zugangsdatei_schreiben(sys.argv[2].encode(), b"probenzug-ersatzwerte"))' \
      "$build/ffi/libquandel.so" "$dir/zugang.json"
    cp "$dir/zugang.json" "$dir/v/.config/telvarin/zugang.json"
    printf '[General]\nnetz.vermittlung=%s\nnetz.stun=\nnetz.turn=\nupdate.kanal=aus\n' "$url" \
      >"$dir/v/.config/Telvarin/org.telvarin.Telvarin.ini"
    XDG_SESSION_TYPE=x11 WAYLAND_DISPLAY= HOME=$dir/h DISPLAY=$host_display QUANDEL_UDP_ADDR=$host_addr:0 starte "$dir/host.out" \
      "$build/tools/sitzung/sitzung" --eigene-id "1${n}1" --url "$url" --host --wartet --zeilen --zugangsart 2 \
      --zugang-datei "$dir/zugang.json"
    host_pid=$!
    for _ in $(seq 600); do grep -qs 'art=zustand a=2 ' "$dir/host.out" && break; sleep 0.05; done
    sleep 0.3 # the host's registration travels behind its "wartet"
    HOME=$dir/v XDG_RUNTIME_DIR=$dir/run DISPLAY=$viewer_display QT_QPA_PLATFORM=xcb TELVARIN_ROLLE=viewer \
      TELVARIN_ZIEL="1${n}1" TELVARIN_EIGENE_ID="2${n}2" TELVARIN_ZUGANG=fest TELVARIN_START=1 TELVARIN_VERMITTLUNG="$url" \
      TELVARIN_OHNE_SCHLUESSELBUND=1 QUANDEL_UDP_ADDR=$viewer_addr:0 starte "$dir/viewer.out" "${drin[@]}" \
      "$build/app/telvarin"
    viewer_pid=$!
    # The GUI thread (the main thread: its id is the process's) over the reader's measured seconds
    # (ending a little before them, as the run ends the viewer then).
    (
      ticks() { awk '{ print $14 + $15 }' "/proc/$viewer_pid/task/$viewer_pid/stat"; }
      sleep "$(awk -v s="$reader_start" -v w="$warmup" -v j="$EPOCHREALTIME" 'BEGIN { d = s + w - j; print (d > 0 ? d : 0) }')"
      a=$(ticks) t0=$EPOCHREALTIME
      sleep "$(awk -v s="$secs" 'BEGIN { print s - 0.3 }')"
      b=$(ticks) t1=$EPOCHREALTIME
      awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "GUI gui_prozent=%.0f\n", (b - a) * 100 / hz / (t1 - t0) }' >"$dir/gui.out"
    ) &
    gui_pid=$!
  elif [ "$system" = vnc ]; then
    HOME=$dir/v DISPLAY=$viewer_display starte "$dir/viewer.out" "${drin[@]}" xtigervncviewer -FullScreen \
      -SecurityTypes None -AlertOnFatalError=0 "$host_addr::$port"
    viewer_pid=$!
  else
    DISPLAY=$viewer_display starte "$dir/viewer.out" "${drin[@]}" gst-launch-1.0 -q udpsrc port="$port" \
      buffer-size=8000000 \
      caps="application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000" ! rtph264depay ! \
      avdec_h264 ! videoconvert ! ximagesink sync=false
    viewer_pid=$!
  fi
  echo "$host_pid $viewer_pid $host_xpid" >"$dir/pids"
  wait "$reader" || true
  local last speicher=()
  last=$(cut -d' ' -f1 /proc/loadavg)
  # Host's and viewer's peak resident memory in MB, and what is resident at the end: their own
  # (anonymous) memory, mapped files (the libraries' code, shared with other processes) and shared
  # memory (X segments); read before the run ends them.
  for p in "$host_pid" "$viewer_pid"; do
    speicher+=("$(awk '/^VmHWM:/ { h = $2 } /^RssAnon:/ { a = $2 } /^RssFile:/ { f = $2 } /^RssShmem:/ { s = $2 }
      END { if (h) printf "%.1f MB (at the end %.1f own, %.1f files, %.1f shared)", h / 1024, a / 1024, f / 1024, s / 1024 }' \
      "/proc/$p/status" 2>/dev/null || true)")
  done
  beenden
  local r=$dir/reader.out erstes klingel=- ring bild
  erstes=$(sed -n 's/^ERSTES ms=\([0-9]*\).*/\1/p' "$r")
  if [ "$system" = telvarin ]; then  # the viewer's own times: ring -> first picture shown
    # (a run whose viewer never showed a picture has no such line: not an error of the script)
    ring=$(grep -m1 'text1="KLINGEL an=' "$dir/viewer.out" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p' || true)
    bild=$(grep -m1 'EREIGNIS art=zustand a=5 ' "$dir/viewer.out" | sed -n 's/.* t_ms=\([0-9]*\)$/\1/p' || true)
    [ -n "$ring" ] && [ -n "$bild" ] && klingel=$((bild - ring))
  fi
  local zeile=$groesse:$4${link:+@$link}
  [ -z "$gui_pid" ] || wait "$gui_pid" || true
  echo "$system $zeile $(feld p50_ms "$r") $(feld p95_ms "$r") $(feld fps "$r") $(feld cpu0_prozent "$r")" \
    "$(feld cpu1_prozent "$r") $(feld netz_kbps "$r") ${erstes:--} $last $klingel $(psnr "$r") $(feld cpu2_prozent "$r")" \
    "$([ -z "$gui_pid" ] || echo "gui%=$(feld gui_prozent "$dir/gui.out")")" >>"$tmp/ergebnisse"
  printf 'run %d  %-9s %-22s %s\n' "$run" "$system" "$zeile" "$(tail -1 "$tmp/ergebnisse" | cut -d' ' -f3-)"
  echo "        memory: peak resident host ${speicher[0]:--}, viewer ${speicher[1]:--}"
  # What the stamp writer itself sent: a row whose source fell behind says so.
  sed -n 's/^\(HART-\)\{0,1\}SENDEN bilder=\([0-9]*\) je_s=\([0-9.]*\).*/        source: the writer sent \3 pictures a second over its run (\2 in all)/p' \
    "$dir/schreiber.out"
  if [ -n "$link" ]; then strecke_bericht; fi
  if [ -n "$link" ] && [ "$system" = telvarin ]; then sitzung_bericht "$dir"; fi
}

echo "near the limit: ${#systeme[@]} systems, ${#zeilen[@]} rows, $runs interleaved runs of ${secs} s (after ${warmup} s" \
  "warm-up), $(nproc) cores, build $build"
geprueft=' '
for z in "${zeilen[@]}"; do
  if [[ $z == *@* && $geprueft != *" ${z#*@} "* ]]; then
    strecke_pruefen "${z#*@}"
    geprueft+="${z#*@} "
  fi
done
echo "per run: p50 p95 (ms) fps host% viewer% kbit/s (loopback; on a link both ways on the viewer's veth)" \
  "start->first_picture_ms load ring->first_picture_ms psnr_db host_X%"
for ((run = 1; run <= runs; run++)); do
  for z in "${zeilen[@]}"; do
    rest=${z#*:}
    link=''
    [[ $rest == *@* ]] && link=${rest#*@}
    for s in "${systeme[@]}"; do lauf "$run" "$s" "${z%%:*}" "${rest%%@*}" "$link"; done
  done
done

# Medians per row and system; the first picture over all runs of a system with that screen size and link.
echo
echo "medians of $runs runs (p50 / p95 over the runs that read stamps, \"(k none)\": k runs read none, \"!<2\": fewer than two runs gave the figure; the application's GUI thread's % in brackets; first picture: viewer started -> first whole stamp on its screen, over all runs of that screen size and link); load: one-minute load at the runs' ends, lowest-highest"
printf '| %-22s | %-9s | %-14s | %-6s | %-15s | %-6s | %-15s | %-13s | %-9s | %-7s |\n' row system "p50 / p95 ms" fps \
  "host / viewer %" "X %" "net kbit/s" "first picture" load "PSNR dB"
printf '|%s|\n' "------------------------|-----------|----------------|--------|-----------------|--------|-----------------|---------------|-----------|---------"
for z in "${zeilen[@]}"; do
  for s in "${systeme[@]}"; do
    awk -v s="$s" -v z="$z" -v g="${z%%:*}" '
      function strecke(zeile,   t) { return split(zeile, t, "@") > 1 ? t[2] : "" }
      function median(a, n,   i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n == 0 ? "-" : (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2)
      }
      $1 == s && $2 == z && $5 + 0 > 0 { l++; p50[l] = $3; p95[l] = $4 }
      $1 == s && $2 == z && $12 != "-" { q[++nq] = $12 }
      $1 == s && $2 == z && $14 ~ /^gui%=[0-9]/ { gui[++ng] = substr($14, 6) }
      $1 == s && $2 == z { n++; for (k = 5; k <= 8; k++) if ($k != "-") v[k, ++c[k]] = $k; if ($13 != "-") x[++nx] = $13
        last[n] = $10; lo = (n == 1 || $10 < lo) ? $10 : lo; hi = (n == 1 || $10 > hi) ? $10 : hi }
      $1 == s && $2 ~ ("^" g ":") && strecke($2) == strecke(z) && ($2 ~ /\+last/) == (z ~ /\+last/) && $9 != "-" { e[++m] = $9 }
      END {
        for (k = 5; k <= 8; k++) { for (i = 1; i <= c[k]; i++) t[i] = v[k, i]; med[k] = median(t, c[k] + 0) }
        med[3] = median(p50, l); med[4] = median(p95, l)
        ohne = (n - l > 0 ? " (" n - l " none)" : "") (l < 2 && n > 0 ? " !<2" : "")
        still = z ~ /:still$/
        printf "| %-22s | %-9s | %-14s | %-6s | %-15s | %-6s | %-15s | %-13s | %-9s | %-7s |\n", z, s,
          still ? "-" : (l == 0 ? "none read" : med[3] " / " med[4] ohne), still ? "-" : med[5], med[6] " / " med[7] (ng ? " (GUI " median(gui, ng) (ng < 2 ? " !<2" : "") ")" : ""),
          median(x, nx + 0), med[8],
          median(e, m) " ms (n=" m + 0 ")", lo "-" hi, median(q, nq)
      }' "$tmp/ergebnisse"
  done
done
for art in quiet loaded; do
  awk -v art=$art '$1 == "telvarin" && $2 ~ /^1920x1080:/ && $2 !~ /@/ && ($2 ~ /\+last/) == (art == "loaded") &&
    $11 ~ /^[0-9]+$/ { print $11 }' "$tmp/ergebnisse" | sort -n |
    awk -v art=$art '{ v[NR] = $1 } END { if (NR) printf "telvarin, ring -> first picture shown (the viewer'"'"'s own log, 1920x1080 runs on loopback, %s): median %s ms, %s-%s ms (n=%d)%s\n", art, (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR], NR, NR < 2 ? " !<2" : "" }'
done
# The machine's pace in the same batch, to scale the table by: x264 alone on the box content at
# 1080p, as the encoder chose (bench_x264's first setting).
if [ -x "$build/bench/bench_x264" ]; then
  "$build/bench/bench_x264" --benchmark_filter='^BM_X264/0/0/0/' 2>/dev/null |
    awk -v last="$(cut -d' ' -f1 /proc/loadavg)" '/^BM_X264\/0\/0\/0\// {
      printf "bench_x264 in this batch (box 1920x1080, the encoder'"'"'s choice, 120 frames): wall %s %s, cpu %s %s a frame, load %s\n", $2, $3, $4, $5, last }'
fi
