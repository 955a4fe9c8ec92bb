# Sourced by the bench scripts after bench/prozesse.sh (its $tmp and pids).
# wayland_desktop NAME [gnome-shell]: a headless GNOME desktop in $tmp/NAME run as a session has it
# (mutter, or GNOME Shell with a stand-in logind on a system bus of its own, with its Xwayland);
# sets wl_env to its clients' environment, DISPLAY and XAUTHORITY naming that Xwayland as in every
# GNOME session.
wayland_desktop() {
  local lz=$tmp/$1/laufzeit heim=$tmp/$1/heim shell=${2:-mutter} i
  mkdir -p "$lz" "$heim/.config"
  chmod 700 "$lz"
  # The session's variables before the bus: the portal's GNOME back-end, which the bus starts,
  # needs WAYLAND_DISPLAY for its dialog.
  wl_env=(XDG_RUNTIME_DIR="$lz" DBUS_SESSION_BUS_ADDRESS="unix:path=$lz/bus" WAYLAND_DISPLAY=wayland-1
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME HOME="$heim" XDG_CONFIG_HOME="$heim/.config"
    XDG_DATA_HOME="$heim/.local/share" GDK_BACKEND=wayland)
  env "${wl_env[@]}" dbus-daemon --session --nofork --address="unix:path=$lz/bus" >/dev/null 2>&1 &
  pids+=($!)
  for ((i = 0; i < 200; i++)); do [ -S "$lz/bus" ] && break; sleep 0.05; done
  local extra=()
  if [ "$shell" = gnome-shell ]; then
    cat >"$lz/systembus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$lz/systembus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
EOF
    dbus-daemon --config-file="$lz/systembus.conf" --nofork >/dev/null 2>&1 &
    pids+=($!)
    for ((i = 0; i < 200; i++)); do [ -S "$lz/systembus" ] && break; sleep 0.05; done
    wl_env+=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$lz/systembus")
    env "${wl_env[@]}" python3 -m dbusmock --system --template logind >/dev/null 2>&1 &
    pids+=($!)
    for ((i = 0; i < 200; i++)); do
      env "${wl_env[@]}" gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner org.freedesktop.login1 2>/dev/null | grep -q true && break
      sleep 0.05
    done
    extra=(--unsafe-mode)
  fi
  env "${wl_env[@]}" "$shell" --headless --wayland --wayland-display=wayland-1 --virtual-monitor 1280x720 \
    "${extra[@]}" >"$tmp/$1/mutter.log" 2>&1 &
  pids+=($!)
  # "Using public X11 display :1, (using :2 for managed services)"; its cookie beside the runtime folder.
  local anzeige="" cookie=""
  for ((i = 0; i < 200; i++)); do
    # (the callers run with errexit and pipefail: nothing found yet is no failure)
    anzeige=$(grep -o 'Using public X11 display :[0-9]*' "$tmp/$1/mutter.log" 2>/dev/null | grep -o ':[0-9]*$' || true)
    cookie=$(ls "$lz"/.mutter-Xwaylandauth.* 2>/dev/null | head -1 || true)
    [ -n "$anzeige" ] && [ -n "$cookie" ] && break
    sleep 0.05
  done
  wl_env+=(DISPLAY="$anzeige" XAUTHORITY="$cookie")
  env "${wl_env[@]}" dbus-update-activation-environment DISPLAY XAUTHORITY >/dev/null 2>&1 || true
  env "${wl_env[@]}" pipewire >/dev/null 2>&1 &
  pids+=($!)
  for ((i = 0; i < 200; i++)); do [ -S "$lz/pipewire-0" ] && [ -S "$lz/wayland-1" ] && break; sleep 0.05; done
  env "${wl_env[@]}" wireplumber >/dev/null 2>&1 &
  pids+=($!)
  hat() {
    env "${wl_env[@]}" gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
  }
  for ((i = 0; i < 200; i++)); do hat org.gnome.Mutter.ScreenCast && break; sleep 0.05; done
  env "${wl_env[@]}" /usr/libexec/xdg-desktop-portal >/dev/null 2>&1 &
  pids+=($!)
  for ((i = 0; i < 200; i++)); do hat org.freedesktop.portal.Desktop && break; sleep 0.05; done
}
