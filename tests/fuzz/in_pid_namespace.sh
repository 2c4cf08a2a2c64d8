#!/bin/sh
# Runs a program as pid 1 of a fresh pid namespace (in a user namespace of its own, with its
# own /proc), where no process but its own exists: a fuzz target that may signal what a
# record names can signal nothing real there. Exits 77 (skipped) where the system allows no
# such namespace.
set -eu
if ! unshare -rpf --mount-proc true 2>/dev/null; then
  echo "no fresh pid namespace can be made here (unshare -rpf --mount-proc): skipped" >&2
  exit 77
fi
exec unshare -rpf --mount-proc "$@"
