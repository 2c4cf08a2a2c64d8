#!/bin/sh
# make fuzz: runs every fuzz target of a fuzz build for FUZZ_SECONDS each, one after another.
#   run_fuzzers.sh BUILD_DIR [TARGET...]
# Each starts from its seeds (tests/fuzz/corpus/<target>/) and grows a working corpus under
# BUILD_DIR/fuzz-corpus/<target> (left out of the repository); an input that breaks a target
# is written into the target's seed folder, so `make test` replays it from then on. Exits
# non-zero when any target found one. FUZZ_ARGS adds libFuzzer options.
set -eu
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
seconds=${FUZZ_SECONDS:-180}
targets=${*:-$(ls "$here/corpus")}
failed=""
for t in $targets; do
  program="$build/tests/fuzz/fuzz_$t"
  work="$build/fuzz-corpus/$t"
  mkdir -p "$work"
  run=""
  [ "$t" = stale_backends ] && run="$here/in_pid_namespace.sh"
  echo "== $t: ${seconds} s"
  if ! $run "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -artifact_prefix="$here/corpus/$t/" ${FUZZ_ARGS:-} "$work" "$here/corpus/$t" \
      >"$build/fuzz-$t.log" 2>&1; then
    failed="$failed $t"
    tail -n 40 "$build/fuzz-$t.log"
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: .*(DONE|exec/s)' \
    "$build/fuzz-$t.log" | tail -n 3
done
if [ -n "$failed" ]; then
  echo "fuzzing found inputs that break:$failed (written to tests/fuzz/corpus/<target>/)"
  exit 1
fi
echo "fuzzing: nothing found"
