#!/usr/bin/env bash
# File throughput over a real session on loopback (two tools/sitzung processes, each on its own
# Xvfb, through tools/vermittlung), printed beside scp of the same file to a private sshd on
# 127.0.0.1 that this script starts with throwaway keys. The session's time ends when the host has
# written the file, flushed it to disk (fsync) and read it back to check its SHA-256; scp does
# neither, so scp is printed alone and with that same end work (fsync, then SHA-256 of the copy).
# Usage: bench/datei_gegen_scp.sh [BUILD] [MB]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
mb=${2:-200}
sitzung=$build/tools/sitzung/sitzung
vermittlung=$build/tools/vermittlung/vermittlung
for p in "$sitzung" "$vermittlung" /usr/sbin/sshd "$(command -v scp)" "$(command -v Xvfb)" "$(command -v openssl)"; do
  [ -x "$p" ] || { echo "fehlt: $p (Build und scripts/install-deps)" >&2; exit 2; }
done

source "$(dirname "$0")/prozesse.sh"
w=$tmp

# Waits until file $1 holds a line matching $2, at most $3 seconds.
warte() {
  local ende=$((SECONDS + $3))
  until grep -qa -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $ende ] || { echo "keine Zeile '$2' in $1" >&2; return 1; }
    sleep 0.05
  done
}
jetzt() { date +%s.%N; }
# CPU seconds (user + system) process $1 has used so far.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"; }
rate() { awk -v b="$1" -v t0="$2" -v t1="$3" 'BEGIN { s = t1 - t0; printf "%.1f MB/s (%.2f s)", b / s / 1e6, s }'; }

mkdir -p "$w/h" "$w/v" "$w/eh" "$w/ssh" "$w/ziel"
head -c $((mb * 1048576)) /dev/urandom >"$w/q.bin"
bytes=$(stat -c %s "$w/q.bin")

# Two private X servers, the relay, the host and the viewer (commands on a FIFO).
for n in 1 2; do
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$w/display$n" 2>/dev/null &
  pids+=($!)
done
warte "$w/display1" . 10; warte "$w/display2" . 10
"$vermittlung" --adresse 127.0.0.1 --port 0 >"$w/relay.log" 2>&1 &
pids+=($!)
warte "$w/relay.log" "port=" 10
port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$w/relay.log" | head -1)
url=ws://127.0.0.1:$port/ws
mkfifo "$w/befehle"
exec 7<>"$w/befehle"
XDG_SESSION_TYPE=x11 WAYLAND_DISPLAY= DISPLAY=:$(cat "$w/display1") HOME=$w/h QUANDEL_UDP_ADDR=127.0.0.1:0 "$sitzung" --eigene-id 111222333 --url "$url" \
  --host --wartet --zeilen --zugangsart 1 --geheimnis AbCd2345 --empfangsordner "$w/eh" </dev/null >"$w/host.log" 2>&1 &
pids+=($!)
host_pid=$!
warte "$w/host.log" "art=zustand a=2 " 15
sleep 0.3
DISPLAY=:$(cat "$w/display2") HOME=$w/v QUANDEL_UDP_ADDR=127.0.0.1:0 "$sitzung" --eigene-id 444555666 \
  --ziel-id 111222333 --url "$url" --klingelt --zeilen --zugangsart 1 --geheimnis AbCd2345 <&7 >"$w/viewer.log" 2>&1 &
pids+=($!)
viewer_pid=$!
warte "$w/viewer.log" "DATEN bereit" 30
warte "$w/host.log" "DATEN bereit" 10

cpu_v0=$(cpu "$viewer_pid"); cpu_h0=$(cpu "$host_pid")
t0=$(jetzt)
echo "datei $w/q.bin" >&7
warte "$w/host.log" "art=datei a=2 " 600
t1=$(jetzt)
cpu_v=$(awk -v a="$cpu_v0" -v b="$(cpu "$viewer_pid")" 'BEGIN { printf "%.2f", b - a }')
cpu_h=$(awk -v a="$cpu_h0" -v b="$(cpu "$host_pid")" 'BEGIN { printf "%.2f", b - a }')
[ "$(sha256sum <"$w/q.bin")" = "$(sha256sum <"$w/eh/q.bin")" ] || { echo "SHA-256 verschieden" >&2; exit 1; }
sitzung_rate=$(rate "$bytes" "$t0" "$t1")

# The peer: sshd on a free port of 127.0.0.1, host and client keys made for this run only.
ssh-keygen -q -t ed25519 -N '' -f "$w/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$w/ssh/client_key"
cp "$w/ssh/client_key.pub" "$w/ssh/authorized_keys"
chmod 600 "$w/ssh/authorized_keys"
sshport=$((20000 + RANDOM % 30000))
cat >"$w/ssh/sshd_config" <<KONF
ListenAddress 127.0.0.1
Port $sshport
HostKey $w/ssh/host_key
AuthorizedKeysFile $w/ssh/authorized_keys
PidFile $w/ssh/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
PermitRootLogin prohibit-password
Subsystem sftp internal-sftp
KONF
[ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$w/ssh/sshd_config" 2>"$w/ssh/sshd.log" &
pids+=($!)
sleep 0.5
ssh_opts=(-i "$w/ssh/client_key" -P "$sshport" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
  -o LogLevel=ERROR -o BatchMode=yes)
t0=$(jetzt)
scp -q "${ssh_opts[@]}" "$w/q.bin" "$(id -un)@127.0.0.1:$w/ziel/q.bin"
t1=$(jetzt)
sync "$w/ziel/q.bin"
ziel_summe=$(openssl dgst -sha256 -r <"$w/ziel/q.bin")  # OpenSSL's SHA-256, as the session's check uses
t2=$(jetzt)
[ "$(openssl dgst -sha256 -r <"$w/q.bin")" = "$ziel_summe" ] || { echo "scp: SHA-256 verschieden" >&2; exit 1; }
scp_rate=$(rate "$bytes" "$t0" "$t1")
scp_geprueft_rate=$(rate "$bytes" "$t0" "$t2")

printf 'DATEI-DURCHSATZ bytes=%s\n  sitzung (viewer -> host, Loopback, mit fsync und Pruefung): %s, CPU-Sekunden Sender %s, Empfaenger %s\n  scp (127.0.0.1, eigener sshd):                          %s\n  scp, dann fsync und SHA-256 der Kopie:                  %s\n' \
  "$bytes" "$sitzung_rate" "$cpu_v" "$cpu_h" "$scp_rate" "$scp_geprueft_rate"
