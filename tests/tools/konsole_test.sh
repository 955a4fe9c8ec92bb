#!/usr/bin/env bash
# The console demonstration (scripts/run --konsole) five times in a row, each on its own private X
# server: every run shows both sides' lines live, each side up to its end-of-session line, and
# the one-time code nowhere in clear (the test reads the code from the host's own log while the run
# is going, then looks for it in everything the run printed). Then once more, ended by Ctrl-C.
#   tests/tools/konsole_test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Each run long enough for the admission on a loaded machine: a session the run ends before it was
# admitted never was one, and has no end lines to show.
export BUILD_DIR=$1 RUN_SECONDS=${RUN_SECONDS:-4}
unset DISPLAY WAYLAND_DISPLAY
fehler() {
  echo "run $lauf: $*" >&2
  sed 's/^/  | /' "$ordner/ausgabe" | tail -40 >&2
  exit 1
}

for lauf in 1 2 3 4 5; do
  ordner=$(mktemp -d)
  TMPDIR=$ordner "$root/scripts/run" --konsole >"$ordner/ausgabe" 2>&1 &
  pid=$!
  code=""
  while kill -0 "$pid" 2>/dev/null; do
    [ -n "$code" ] ||
      code=$(sed -n 's/^EREIGNIS art=einmalcode .*text1="\([^"]*\)".*/\1/p' "$ordner"/tmp.*/host.log 2>/dev/null | head -1 || true)
    sleep 0.05
  done
  wait "$pid" || fehler "scripts/run ended with status $?"
  for seite in "host  " "viewer"; do
    grep -q "^$seite | EREIGNIS art=zustand a=1 " "$ordner/ausgabe" || fehler "no live line of the $seite"
    grep -q "^$seite | SITZUNGSENDE " "$ordner/ausgabe" || fehler "the $seite's lines stopped before its end"
  done
  [ -n "$code" ] || fehler "the host's log held no one-time code"
  grep -qF "$code" "$ordner/ausgabe" && fehler "the one-time code shows in clear"
  grep -q '^host   | EREIGNIS art=einmalcode .*text1="\*\{8\}"' "$ordner/ausgabe" || fehler "the code event is not masked"
  echo "run $lauf: host $(grep -c '^host   | ' "$ordner/ausgabe") lines, viewer $(grep -c '^viewer | ' "$ordner/ausgabe") lines, code masked"
  rm -rf "$ordner"
done

# Ctrl-C, as a terminal sends it to the whole group, ends a long run early: both sides still show
# their end lines and the summary closes the run. (A background job ignores SIGINT; perl gives the
# run its default action back, setsid a process group of its own.)
lauf=ctrl-c
ordner=$(mktemp -d)
TMPDIR=$ordner RUN_SECONDS=60 setsid perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' "$root/scripts/run" --konsole \
  >"$ordner/ausgabe" 2>&1 &
pid=$!
# Both sides connected (the host's "verbunden" comes after its admission, the viewer's may come
# before it): a session ended earlier never was one, and has no end lines.
for _ in $(seq 300); do
  grep -q '^viewer | EREIGNIS art=zustand a=4 ' "$ordner/ausgabe" &&
    grep -q '^host   | EREIGNIS art=zustand a=4 ' "$ordner/ausgabe" && break
  sleep 0.1
done
kill -INT -- "-$pid"
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -KILL -- "-$pid"; fehler "the run did not end on Ctrl-C"; }
wait "$pid" || fehler "scripts/run ended with status $? on Ctrl-C"
for seite in "host  " "viewer"; do
  grep -q "^$seite | SITZUNGSENDE " "$ordner/ausgabe" || fehler "the $seite's end lines are missing"
done
grep -q '^=== Zusammenfassung nach [0-9]* s ===$' "$ordner/ausgabe" || fehler "no summary"
echo "run $lauf: ended early with both sides' end lines and the summary"
rm -rf "$ordner"
