#!/usr/bin/env bash
# Builds in Release and runs the benchmarks once on a 1,000,000-customer
# demo database (bench-data/, created on first use, in a process of its
# own, and kept): the fetch benchmark, then the export benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMOVARA_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target movara-bench-fetch movara-bench-export
mkdir -p bench-data
database=bench-data/customers-1m.db
customers=${BENCH_CUSTOMERS:-1000000}
./build-bench/bench/movara-bench-fetch --db "$database" --customers "$customers" "$@"
./build-bench/bench/movara-bench-export --db "$database" --customers "$customers"
