#!/bin/sh
# Runs one test program for CTest: run_test.sh [--session-bus] PROGRAM ARGS...
#
# Every process of the test inherits ZEFRA_TEST_RUN, which names the ctest run (the pid and
# start time of ctest, the parent here), so the suite's last test (leftover_check.py) finds
# what this run left running and nothing of another run on the same machine.
# With --session-bus the test gets a D-Bus session bus of its own that ends with it and
# starts no services on demand (session-bus.conf), and the toolkit's accessibility bridge
# stays off: GTK and WebKit would otherwise start an accessibility bus that outlives the test.
set -eu

session_bus=0
if [ "${1:-}" = "--session-bus" ]; then
  session_bus=1
  shift
fi

if [ -z "${ZEFRA_TEST_RUN:-}" ]; then
  # Field 22 of /proc/PID/stat is the start time; the command name before it ends with ')'.
  # linux-only: ctest's start time from /proc makes the run's name unique; macOS would use ps -o lstart.
  start=$(sed 's/.*) //' "/proc/$PPID/stat" | cut -d' ' -f20)
  ZEFRA_TEST_RUN="ctest-$PPID-$start"
  export ZEFRA_TEST_RUN
fi

# Sanitizer builds: stack traces for undefined behaviour, minus the toolkit's false reports
# (ubsan_suppressions.txt), and the thread sanitizer minus GLib's own threads
# (tsan_suppressions.txt). Children (the shell under test) inherit this.
UBSAN_OPTIONS="print_stacktrace=1:suppressions=$(dirname "$0")/ubsan_suppressions.txt${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export UBSAN_OPTIONS
TSAN_OPTIONS="suppressions=$(dirname "$0")/tsan_suppressions.txt${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export TSAN_OPTIONS

# Listing the cases (test discovery at build time) needs no bus.
case " $* " in *" --gtest_list_tests "*) session_bus=0 ;; esac

if [ "$session_bus" = 1 ]; then
  NO_AT_BRIDGE=1
  GTK_A11Y=none
  export NO_AT_BRIDGE GTK_A11Y
  unset DBUS_SESSION_BUS_ADDRESS
  exec dbus-run-session --config-file="$(dirname "$0")/session-bus.conf" -- "$@"
fi
exec "$@"
