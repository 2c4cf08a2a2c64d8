#!/bin/sh
# with_keyring.sh PROGRAM ARGS...: runs the program in a D-Bus session bus of its own on which
# GNOME Keyring keeps secrets, its login keyring (in a home folder of this run's own, removed
# afterwards) unlocked with a test password. The keyring daemon ends with the bus.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.cache" "$home/run"
chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
unset DBUS_SESSION_BUS_ADDRESS DISPLAY
status=0
dbus-run-session -- sh -c \
  'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' \
  with_keyring "$@" || status=$?
exit "$status"
