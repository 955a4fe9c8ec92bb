# Sourced first, with the script's arguments, by the bench scripts that run in a network namespace
# of their own: the script starts again inside a fresh one (a user namespace lends the rights for
# it when not root), where only its loopback is up.
#   source "$(dirname "$0")/eigenes_netz.sh" "$@"
if [ -z "${BENCH_EIGENES_NETZ:-}" ]; then
  als=-n
  [ "$(id -u)" = 0 ] || als=-rn
  exec unshare "$als" env BENCH_EIGENES_NETZ=1 "$0" "$@"
fi
ip link set lo up
