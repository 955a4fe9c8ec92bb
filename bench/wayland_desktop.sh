# Sourced by the bench scripts after bench/prozesse.sh (its $tmp and pids).
# A headless GNOME desktop in $tmp/$1; sets wl_env to its clients' environment.
wayland_desktop() {
  local lz=$tmp/$1/laufzeit heim=$tmp/$1/heim
  mkdir -p "$lz" "$heim/.config"
  chmod 700 "$lz"
  wl_env=(XDG_RUNTIME_DIR="$lz" DBUS_SESSION_BUS_ADDRESS="unix:path=$lz/bus" WAYLAND_DISPLAY=wayland-1
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME HOME="$heim" XDG_CONFIG_HOME="$heim/.config"
    XDG_DATA_HOME="$heim/.local/share" GDK_BACKEND=wayland DISPLAY=)
  env "${wl_env[@]}" dbus-daemon --session --nofork --address="unix:path=$lz/bus" >/dev/null 2>&1 &
  pids+=($!)
  for ((i = 0; i < 200; i++)); do [ -S "$lz/bus" ] && break; sleep 0.05; done
  env "${wl_env[@]}" mutter --headless --wayland --no-x11 --wayland-display=wayland-1 \
    --virtual-monitor 1280x720 >"$tmp/$1/mutter.log" 2>&1 &
  pids+=($!)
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
