#!/usr/bin/env bash
# Installs what is missing, builds the show with its content and runs it in its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display is set; start the show from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
cd build/show/bin
exec ./vesk
