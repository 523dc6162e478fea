#!/usr/bin/env bash
# Installs every Debian 12 package the engine, the content generator and the tests need.
# Idempotent: packages already present are skipped. Works as root or as a user with sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 mesa-utils
  libshaderc-dev glslang-dev spirv-cross libspirv-cross-c-shared-dev spirv-tools
  libopenal-dev libopenal1 libsndfile1-dev
  libassimp-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libnewmat10-dev libopenexr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev fonts-dejavu-core fonts-ebgaramond
  # xfonts-base: SDL's message box on X needs an iso10646-1 font, and a test shows one on Xvfb.
  xvfb xauth xfonts-base
  clang libclang-rt-14-dev clang-format
)

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
