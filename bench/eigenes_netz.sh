# Sourced first, with the script's arguments, by the bench scripts that run in a network namespace
# of their own: the script starts again inside a fresh one (a user namespace lends the rights for
# it when not root), where only its loopback is up. Its X servers get a socket folder of their own:
# an X server's abstract socket lives in the network namespace, its file socket in /tmp/.X11-unix,
# so one started in here would take the number of a server outside, replace that server's file
# socket and remove it when it ends (clients in other namespaces, which only reach the file, lose
# their display).
#   source "$(dirname "$0")/eigenes_netz.sh" "$@"
if [ -z "${BENCH_EIGENES_NETZ:-}" ]; then
  als=-nm
  [ "$(id -u)" = 0 ] || als=-rnm
  exec unshare "$als" env BENCH_EIGENES_NETZ=1 "$0" "$@"
fi
ip link set lo up
# On a machine where no X server has run yet the folder is not there to mount on.
mkdir -p -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
