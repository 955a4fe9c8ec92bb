#!/bin/sh
# Runs the keychain tests (the test binary is $1) against a Secret Service of their own: a private
# session bus and an unlocked keyring in a home of its own. The home is set before the bus starts,
# so that a daemon the bus would start on demand could not reach the user's keyring files either,
# and the tests begin only once the unlocked daemon owns the service's name (a test that came
# first had the bus start a second daemon on the user's locked keyring, which asked for its
# password and failed).
set -u
h=$(mktemp -d) || exit 1
trap 'rm -rf "$h"' EXIT
export HOME="$h" XDG_DATA_HOME="$h/daten" XDG_CACHE_HOME="$h/cache"
dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null &&
    gdbus wait --session --timeout 20 org.freedesktop.secrets &&
    "$0" --gtest_filter="SchluesselbundTest.*"' "$1"
