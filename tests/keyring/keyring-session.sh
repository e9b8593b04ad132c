#!/bin/sh
# Runs a command on a private D-Bus session bus with a fresh GNOME keyring,
# unlocked, in a home of its own. Without a display an unlock prompt fails
# at once, as a prompt the user dismisses would.
#
#   keyring-session.sh COMMAND [ARGUMENT...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/quorin-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  dbus-run-session -- sh -c '
    printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
      tries=$((tries + 1))
      [ "$tries" -le 100 ] || { echo "the keyring did not start" >&2; exit 1; }
      sleep 0.05
    done
    "$@"' sh "$@" 2>&1 || status=$?
exit "$status"
