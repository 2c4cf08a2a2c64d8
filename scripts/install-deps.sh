#!/usr/bin/env bash
# Installs what building, running and testing the shell needs, if anything is missing.
#   --with-zig  also the pinned Zig toolchain of `make check-macos` (nothing else needs it, so
#               `make run` and `make test` never download it)
#   --with-uv   also the pinned real uv that tests and benchmarks install with (`make test` and
#               `make bench` ask for it; the shell itself never runs this copy)
#   --with-rcodesign  also the pinned signer that seals the macOS app, built into the
#               machine's tool cache (scripts/rcodesign.sh; `make check-macos` builds it on
#               its own when it is missing, CI starts it early so it builds meanwhile)
# The options combine, in any order.
set -euo pipefail
with_zig=0
with_uv=0
with_rcodesign=0
for arg in "$@"; do
  case "$arg" in
  --with-zig) with_zig=1 ;;
  --with-uv) with_uv=1 ;;
  --with-rcodesign) with_rcodesign=1 ;;
  *)
    echo "usage: $0 [--with-zig] [--with-uv] [--with-rcodesign]" >&2
    exit 2
    ;;
  esac
done

if [[ "$(uname -s)" == "Darwin" ]]; then
  echo "On macOS install the build tools with Homebrew:"
  echo "  brew install cmake nlohmann-json openssl@3 googletest"
  echo "(the window shell uses Cocoa and WKWebView from the system)"
  exit 0
fi

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libgstreamer1.0-dev nlohmann-json3-dev libssl-dev
  # What the web view plays video and audio with (the .deb depends on the same plugins):
  # H.264, HEVC, AAC and MP3 (libav), AV1 and Media Source's parsers (bad), MP4/WebM, VP9, Opus.
  gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-plugins-good gstreamer1.0-plugins-base
  libgtest-dev googletest
  curl tar unzip zip ca-certificates
  python3 python3-venv python3-pip python3-uvicorn python3-selenium
  xvfb xauth x11-utils xdotool webkit2gtk-driver zlib1g-dev ccache ninja-build mold
  dbus dbus-x11 at-spi2-core
  # The proxy password in the desktop's keyring (the Secret Service through libsecret); its
  # tests run GNOME Keyring in a D-Bus session of their own.
  libsecret-1-dev gnome-keyring
  dpkg-dev file desktop-file-utils appstream
  # The Mac smoke test's script is checked with it (tests/scripts).
  shellcheck
  bubblewrap xdg-dbus-proxy
  # The Cocoa glue's tests: GCC's Objective-C runtime and the blocks runtime.
  libobjc-12-dev libblocksruntime-dev
  # make fuzz: libFuzzer and the sanitizers' runtimes (clang 19 is the first Debian clang here
  # that compiles this code base's <expected>).
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Pinned tools from their PyPI wheels (the version and the hashes of the wheels of each are in
# scripts/<tool>-requirements.txt), unpacked into .tools/ of this checkout. Nothing is fetched
# when that version is there already.
root="$(cd "$(dirname "$0")/.." && pwd)"
wheels=""
trap '[[ -z "$wheels" ]] || rm -rf "$wheels"' EXIT

# pinned_version <requirements file> <package>: the version the file pins.
pinned_version() { sed -n "s/^$2==\([0-9.]*\).*/\1/p" "$1"; }

# fetch_wheel <requirements file>: downloads the pinned wheel for this machine into $wheels,
# checked against the file's hashes.
fetch_wheel() {
  local pip=(python3 -m pip)
  "${pip[@]}" --version >/dev/null 2>&1 || pip=(/usr/bin/python3 -m pip)
  [[ -n "$wheels" ]] || wheels="$(mktemp -d)"
  "${pip[@]}" download --quiet --disable-pip-version-check --no-deps --only-binary=:all: \
    --require-hashes -r "$1" -d "$wheels"
}

# Zig's C++ compiler for `make check-macos`, unpacked into .tools/zig.
zig_dir="$root/.tools/zig"
zig_version="$(pinned_version "$root/scripts/zig-requirements.txt" ziglang)"
if [[ $with_zig -eq 1 && "$("$zig_dir/ziglang/zig" version 2>/dev/null)" != "$zig_version" ]]; then
  echo "Installing Zig $zig_version into $zig_dir"
  fetch_wheel "$root/scripts/zig-requirements.txt"
  rm -rf "$zig_dir"
  mkdir -p "$zig_dir"
  unzip -q "$wheels"/ziglang-*.whl -d "$zig_dir"
  "$zig_dir/ziglang/zig" version
fi

# uv for the tests and benchmarks that install real packages (from local wheels, never from
# the network): its programs land in .tools/uv/bin, where CMake finds them (ZEFRA_TEST_UV).
uv_dir="$root/.tools/uv"
uv_version="$(pinned_version "$root/scripts/uv-requirements.txt" uv)"
installed_uv="$("$uv_dir/bin/uv" --version 2>/dev/null | cut -d ' ' -f 2 || true)"
if [[ $with_uv -eq 1 && "$installed_uv" != "$uv_version" ]]; then
  echo "Installing uv $uv_version into $uv_dir"
  fetch_wheel "$root/scripts/uv-requirements.txt"
  rm -rf "$uv_dir"
  mkdir -p "$uv_dir/bin"
  unzip -q "$wheels"/uv-"$uv_version"-*.whl -d "$wheels/uv"
  mv "$wheels/uv/uv-$uv_version.data/scripts/uv" "$wheels/uv/uv-$uv_version.data/scripts/uvx" \
    "$uv_dir/bin/"
  chmod 0755 "$uv_dir/bin/uv" "$uv_dir/bin/uvx"
  "$uv_dir/bin/uv" --version
fi

# The macOS app's signer, from its pinned crate, into the tool cache every clone of this
# machine shares (nothing is built when that version is there).
if [[ $with_rcodesign -eq 1 ]]; then
  "$root/scripts/rcodesign.sh" --version
fi
