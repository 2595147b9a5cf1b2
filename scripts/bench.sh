#!/usr/bin/env bash
# Builds in Release and runs the benchmarks once on a demo database of
# BENCH_CUSTOMERS customers (default 1,000,000), bench-data/customers-1m.db
# (10m for 10,000,000, and so on; created on first use, in a process of its
# own, and kept): the fetch over the in-process transport, TCP and TLS
# (with a throwaway certificate made in bench-data/) and the panel's query
# command, the export benchmark, the confirmation benchmark (a bank's
# reply read, and confirmed), the migration report over as many journal
# rows as customers, the server's peak memory under a flood of
# connections announcing huge frames, then under a login flood of 200 peers
# while one operator logs in (its login times), many operators registering
# at once (drawn into docs/load-benchmark.png), and small replies read.
# BENCH_BRANCHES=0101 (codes joined by ",") has the fetch, the query command
# and the ABC export read those branches instead of every one.
#
# BENCH_POSTGRES=postgresql://... runs the fetch, export, confirmation and load
# benchmarks on that PostgreSQL database as well (beside psql; made on first use, with
# BENCH_POSTGRES_CUSTOMERS customers, default as many as the SQLite one;
# its password, if any, in PGPASSWORD or a password file, which both the
# engine and psql read). A throwaway cluster serves:
#   scripts/pg-test-cluster.sh run sh -c 'BENCH_POSTGRES=$MOVARA_TEST_POSTGRES scripts/bench.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMOVARA_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target movara-bench-fetch movara-bench-export movara-bench-confirm \
  movara-bench-report movara-bench-flood movara-bench-load movara-bench-replies movara-server
mkdir -p bench-data
customers=${BENCH_CUSTOMERS:-1000000}
if [ $((customers % 1000000)) -eq 0 ]; then
  database=bench-data/customers-$((customers / 1000000))m.db
else
  database=bench-data/customers-$customers.db
fi
branches=(--branches "${BENCH_BRANCHES:-}")
if [ ! -f bench-data/tls-cert.pem ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout bench-data/tls-key.pem -out bench-data/tls-cert.pem 2>/dev/null
fi
./build-bench/bench/movara-bench-fetch --db "$database" --customers "$customers" "${branches[@]}" \
  --tls-cert bench-data/tls-cert.pem --tls-key bench-data/tls-key.pem "$@"
./build-bench/bench/movara-bench-export --db "$database" --customers "$customers" "${branches[@]}" "$@"
./build-bench/bench/movara-bench-confirm --db "$database" --customers "$customers"
./build-bench/bench/movara-bench-report --db "$database" --customers "$customers"
./build-bench/bench/movara-bench-flood --server build-bench/server/movara-server --db "$database"
./build-bench/bench/movara-bench-load --server build-bench/server/movara-server --db "$database" \
  --customers "$customers" --csv bench-data/load-sqlite.csv
load_csvs=(bench-data/load-sqlite.csv)
if [ -n "${BENCH_POSTGRES:-}" ]; then
  pg_customers=${BENCH_POSTGRES_CUSTOMERS:-$customers}
  ./build-bench/bench/movara-bench-fetch --db "$BENCH_POSTGRES" --customers "$pg_customers" "${branches[@]}" \
    --tls-cert bench-data/tls-cert.pem --tls-key bench-data/tls-key.pem "$@"
  ./build-bench/bench/movara-bench-export --db "$BENCH_POSTGRES" --customers "$pg_customers" "${branches[@]}" \
    --out bench-data/export-bench-postgres "$@"
  ./build-bench/bench/movara-bench-confirm --db "$BENCH_POSTGRES" --customers "$pg_customers" \
    --out bench-data/confirm-bench-postgres
  ./build-bench/bench/movara-bench-report --db "$BENCH_POSTGRES" --customers "$pg_customers"
  ./build-bench/bench/movara-bench-load --server build-bench/server/movara-server --db "$BENCH_POSTGRES" \
    --customers "$pg_customers" --out bench-data/load-bench-postgres --csv bench-data/load-postgres.csv
  load_csvs+=(bench-data/load-postgres.csv)
fi
# Debian's interpreter, where python3-matplotlib is installed.
/usr/bin/python3 bench/plot-load.py docs/load-benchmark.png "${load_csvs[@]}"
./build-bench/bench/movara-bench-replies --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
