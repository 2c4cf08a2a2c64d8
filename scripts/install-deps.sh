#!/usr/bin/env bash
# Installs what building, running and testing the shell needs, if anything is missing.
set -euo pipefail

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
  python3 python3-venv python3-uvicorn python3-selenium
  xvfb xauth x11-utils xdotool webkit2gtk-driver zlib1g-dev ccache ninja-build mold
  dbus dbus-x11 at-spi2-core
  dpkg-dev file desktop-file-utils appstream
  bubblewrap xdg-dbus-proxy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
