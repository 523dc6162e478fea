#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers and data-file parsers with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each one briefly, all at once, from a seed corpus the
# fixture writers make. Any crash, leak, sanitizer report or broken reader contract fails the run.
# VESK_FUZZ_SECONDS sets the time per target (default 15).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${VESK_FUZZ_SECONDS:-15}"
dir=build-fuzz
readers=(jpeg png bmp tga dat config keys sph btf effect fbx)

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Wno-unknown-warning-option \
      -DVESK_FUZZ=ON -DVESK_SANITIZE=ON \
      -DVESK_BUILD_BENCHMARKS=OFF -DVESK_BUILD_CONTENT=OFF >/dev/null
cmake --build "$dir" --target fuzz_seeds "${readers[@]/#/fuzz_}" >"$dir/fuzz-build.log" 2>&1 ||
  { tail -n 40 "$dir/fuzz-build.log"; exit 1; }

corpus="$dir/fuzz-corpus"
rm -rf "$corpus" "$dir/fuzz-artifacts"
"$dir/tests/fuzz/fuzz_seeds" "$corpus"
cp shader/*.fx "$corpus/effect/" 2>/dev/null || true

# Assimp, which the scene-file target drives, leaks what it had read of a broken file; only its
# own leaks are suppressed.
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan-assimp.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Readers may allocate up to 512 MiB for the largest images a header can claim; under ASan
# the shadow of such blocks adds up, so allow more than libFuzzer's default 2 GB.
# zlib and Assimp are built without frame pointers, so the fast unwinder stops inside them and
# a leak of Assimp's (the inflate state of a compressed array it gave up on) would show no
# Assimp frame for the suppression to match: the scene-file target unwinds fully instead.
pids=()
for r in "${readers[@]}"; do
  mkdir -p "$dir/fuzz-artifacts/$r"
  options="${ASAN_OPTIONS:-}"
  [ "$r" = fbx ] && options="fast_unwind_on_malloc=0${options:+:$options}"
  ASAN_OPTIONS="$options" "$dir/tests/fuzz/fuzz_$r" -max_total_time="$seconds" -rss_limit_mb=3072 -print_final_stats=1 \
      -artifact_prefix="$dir/fuzz-artifacts/$r/" "$corpus/$r" >"$dir/fuzz-$r.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!readers[@]}"; do
  r=${readers[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/fuzz-$r.log" | grep -o '[0-9]*$' || true)
    echo "fuzz $r: ${runs:-?} inputs, no failure"
  else
    failed=1
    echo "fuzz $r: FAILED (artifacts in $dir/fuzz-artifacts/$r)"
    tail -n 40 "$dir/fuzz-$r.log"
  fi
done
exit "$failed"
