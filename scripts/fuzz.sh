#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) and runs each for
# FUZZ_SECONDS (default 60) from its seed corpus. New inputs go to
# build-fuzz/corpus-*; copy the interesting ones into fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMOVARA_BUILD_FUZZ=ON -DMOVARA_BUILD_TESTS=OFF -DMOVARA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz-field-defs fuzz-frame fuzz-reply-readers fuzz-handlers
for target in field-defs:field_defs frame:frame reply-readers:reply_readers handlers:handlers; do
  name=${target%%:*} corpus=${target##*:}
  mkdir -p "build-fuzz/corpus-$corpus"
  ./build-fuzz/fuzz/fuzz-$name -max_total_time="$seconds" "build-fuzz/corpus-$corpus" "fuzz/corpus/$corpus"
done
