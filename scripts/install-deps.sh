#!/usr/bin/env bash
# Installs what building, running and testing the shell needs, if anything is missing.
#   --with-zig  also the pinned Zig toolchain of `make check-macos` (nothing else needs it, so
#               `make run` and `make test` never download it)
set -euo pipefail
with_zig=0
[[ "${1:-}" == "--with-zig" ]] && with_zig=1

if [[ "$(uname -s)" == "Darwin" ]]; then
  echo "On macOS install the build tools with Homebrew:"
  echo "  brew install cmake nlohmann-json openssl@3 googletest"
  echo "(the window shell uses Cocoa and WKWebView from the system)"
  exit 0
fi

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libssl-dev
  libgtest-dev googletest
  curl tar unzip zip ca-certificates
  python3 python3-venv python3-pip python3-uvicorn python3-selenium
  xvfb xauth x11-utils xdotool webkit2gtk-driver zlib1g-dev ccache ninja-build mold
  dbus dbus-x11 at-spi2-core
  dpkg-dev file desktop-file-utils appstream
  bubblewrap xdg-dbus-proxy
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

# Zig's C++ compiler for `make check-macos`, from its PyPI wheel (the version and the hashes of
# its wheels are in scripts/zig-requirements.txt), unpacked into .tools/zig of this checkout.
# Nothing is fetched when that version is there already.
root="$(cd "$(dirname "$0")/.." && pwd)"
zig_dir="$root/.tools/zig"
zig_version="$(sed -n 's/^ziglang==\([0-9.]*\).*/\1/p' "$root/scripts/zig-requirements.txt")"
if [[ $with_zig -eq 1 && "$("$zig_dir/ziglang/zig" version 2>/dev/null)" != "$zig_version" ]]; then
  echo "Installing Zig $zig_version into $zig_dir"
  pip=(python3 -m pip)
  "${pip[@]}" --version >/dev/null 2>&1 || pip=(/usr/bin/python3 -m pip)
  wheels="$(mktemp -d)"
  trap 'rm -rf "$wheels"' EXIT
  "${pip[@]}" download --quiet --disable-pip-version-check --no-deps --only-binary=:all: \
    --require-hashes -r "$root/scripts/zig-requirements.txt" -d "$wheels"
  rm -rf "$zig_dir"
  mkdir -p "$zig_dir"
  unzip -q "$wheels"/ziglang-*.whl -d "$zig_dir"
  "$zig_dir/ziglang/zig" version
fi
