#!/usr/bin/env bash
# Runs the pinned signer of the macOS app (rcodesign, from the apple-codesign crate) with the
# arguments given: `scripts/rcodesign.sh sign ...`, `scripts/rcodesign.sh --version`.
#
# On its first use on a machine it is built from its crate, once for every clone and CI run
# of this machine, into
#   ${ZEFRA_TOOL_CACHE:-${XDG_CACHE_HOME:-~/.cache}/vantle-studio-tools}/rcodesign-<version>/
# and run from there afterwards. The version and the SHA-256 of the crate's file are in
# scripts/rcodesign-requirements.txt: cargo checks the downloaded crate against the registry
# index's checksum and, with --locked, every dependency against the crate's own Cargo.lock;
# the crate file is then compared with the pinned hash before the program is kept. A second
# clone asking meanwhile waits for the first one's build (a lock file beside it). Needs Rust's
# cargo (1.81 or newer, from rustup); nothing else of the build stays on the machine. Written
# for Linux (flock, sha256sum): on a Mac the app is sealed with Apple's codesign instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pins="$root/scripts/rcodesign-requirements.txt"
crate=apple-codesign
version="$(sed -n "s/^$crate==\([0-9.]*\).*/\1/p" "$pins")"
sha256="$(sed -n 's/.*--hash=sha256:\([0-9a-f]\{64\}\).*/\1/p' "$pins")"
if [[ -z "$version" || -z "$sha256" ]]; then
  echo "rcodesign.sh: no $crate version and hash in $pins" >&2
  exit 2
fi
cache="${ZEFRA_TOOL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantle-studio-tools}"
dir="$cache/rcodesign-$version"
bin="$dir/bin/rcodesign"

built() { [[ "$("$bin" --version 2>/dev/null)" == "$crate $version" ]]; }

# Runs where set -e does not apply (after ||): each step that can fail is checked.
build() {
  local cargo work started
  cargo="$(command -v cargo || true)"
  [[ -n "$cargo" || ! -x "$HOME/.cargo/bin/cargo" ]] || cargo="$HOME/.cargo/bin/cargo"
  if [[ -z "$cargo" ]]; then
    echo "rcodesign.sh: building $crate $version needs Rust's cargo 1.81 or newer" \
      "(https://rustup.rs), which is not installed" >&2
    return 1
  fi
  # A build that was stopped part-way leaves its folder; this one holds the lock, so no other
  # build is running.
  rm -rf "$cache"/.rcodesign-build.*
  work="$(mktemp -d "$cache/.rcodesign-build.XXXXXX")" || return 1
  # shellcheck disable=SC2064 # the folder is known now
  trap "rm -rf '$work'" RETURN
  started=$SECONDS
  echo "Building $crate $version (rcodesign) into $dir" >&2
  # A cargo home of its own: the crate file it downloads is found for the check below, and
  # nothing of the build is left in the user's ~/.cargo.
  CARGO_HOME="$work/cargo-home" RUSTUP_HOME="${RUSTUP_HOME:-$HOME/.rustup}" \
    "$cargo" install --quiet --locked "$crate@$version" --root "$work/root" \
    --target-dir "$work/target" >&2 || return 1
  local file
  file="$(find "$work/cargo-home/registry/cache" -name "$crate-$version.crate" | head -n 1)"
  if [[ -z "$file" ]] || ! echo "$sha256  $file" | sha256sum --check --status; then
    echo "rcodesign.sh: the downloaded $crate-$version.crate does not match $pins" >&2
    return 1
  fi
  rm -rf "$dir"
  mv "$work/root" "$dir" || return 1
  echo "Built rcodesign $version in $((SECONDS - started)) s" >&2
}

if ! built; then
  mkdir -p "$cache"
  exec 9>"$cache/rcodesign-$version.lock"
  flock 9
  built || build
  exec 9>&-
  built || { echo "rcodesign.sh: $bin does not run" >&2; exit 1; }
fi
exec "$bin" "$@"
