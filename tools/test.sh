#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests: every test in an optimised
# build, then the CPU tests and a short run of the show again under AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

# Every C++ file is as the root .clang-format writes it.
bash tools/check-format.sh

# GPU tests draw through Mesa's software OpenGL on a virtual display when there is no other;
# sound tests play into OpenAL Soft's null device unless a device is chosen.
source tools/xvfb.sh
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

# A short fuzzing run of every file reader (clang, libFuzzer).
bash tools/fuzz.sh

# The sanitizer build generates no content: the show's run there reads the optimised build's tree.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON \
      -DVESK_BUILD_BENCHMARKS=OFF -DVESK_BUILD_CONTENT=OFF -DVESK_SHOW_DATA_DIR="$PWD/build/show"
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# Assimp leaks what it had read of a broken scene file (the import tests feed it such files).
LSAN_OPTIONS=suppressions=$PWD/tools/lsan-assimp.supp \
  ctest --test-dir build-asan -L cpu --output-on-failure -j "$jobs" --timeout 900
# A short run of the show in a small window: set-up, a few frames of each phase, teardown. Only
# leaks inside the system libraries behind the window are suppressed. Thread-local storage is
# not scanned: this compiler's leak checker can crash walking the GL driver's dynamic TLS, and
# leaving TLS out can only report more, never hide a leak.
LSAN_OPTIONS=suppressions=$PWD/tools/lsan-system.supp:use_tls=0 \
  ctest --test-dir build-asan -L sanitize --no-tests=error --output-on-failure --timeout 600
