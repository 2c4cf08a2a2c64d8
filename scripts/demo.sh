#!/usr/bin/env bash
# Runs the shipped shell against loopback stand-ins for every download (see
# tests/e2e/demo_main.cpp). Needs a display.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset debug -j "$(nproc)" --target vantle-studio-demo
exec ./build/debug/vantle-studio-demo "$@"
