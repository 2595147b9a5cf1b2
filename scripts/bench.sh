#!/usr/bin/env bash
# Builds in Release and runs the benchmarks on a 1,000,000-customer demo
# database (bench-data/, created on first use and kept).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMOVARA_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target movara-bench-fetch
mkdir -p bench-data
./build-bench/bench/movara-bench-fetch --db bench-data/customers-1m.db --customers "${BENCH_CUSTOMERS:-1000000}" "$@"
