#!/usr/bin/env bash
# Builds in Release and runs the benchmarks once on a 1,000,000-customer
# demo database (bench-data/, created on first use, in a process of its
# own, and kept): the fetch over the in-process transport, TCP and TLS
# (with a throwaway certificate made in bench-data/) and the panel's query
# command, the export benchmark, the confirmation benchmark (a bank's
# reply read, and confirmed), and the server's peak memory under a flood of
# connections announcing huge frames.
#
# BENCH_POSTGRES=postgresql://... runs the fetch, export and confirmation benchmarks
# on that PostgreSQL database as well (beside psql; made on first use, with
# BENCH_POSTGRES_CUSTOMERS customers, default as many as the SQLite one;
# its password, if any, in PGPASSWORD or a password file, which both the
# engine and psql read). A throwaway cluster serves:
#   scripts/pg-test-cluster.sh run sh -c 'BENCH_POSTGRES=$MOVARA_TEST_POSTGRES scripts/bench.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMOVARA_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target movara-bench-fetch movara-bench-export movara-bench-confirm movara-bench-flood movara-server
mkdir -p bench-data
database=bench-data/customers-1m.db
customers=${BENCH_CUSTOMERS:-1000000}
if [ ! -f bench-data/tls-cert.pem ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout bench-data/tls-key.pem -out bench-data/tls-cert.pem 2>/dev/null
fi
./build-bench/bench/movara-bench-fetch --db "$database" --customers "$customers" \
  --tls-cert bench-data/tls-cert.pem --tls-key bench-data/tls-key.pem "$@"
./build-bench/bench/movara-bench-export --db "$database" --customers "$customers" "$@"
./build-bench/bench/movara-bench-confirm --db "$database" --customers "$customers"
./build-bench/bench/movara-bench-flood --server build-bench/server/movara-server --db "$database"
if [ -n "${BENCH_POSTGRES:-}" ]; then
  pg_customers=${BENCH_POSTGRES_CUSTOMERS:-$customers}
  ./build-bench/bench/movara-bench-fetch --db "$BENCH_POSTGRES" --customers "$pg_customers" \
    --tls-cert bench-data/tls-cert.pem --tls-key bench-data/tls-key.pem "$@"
  ./build-bench/bench/movara-bench-export --db "$BENCH_POSTGRES" --customers "$pg_customers" \
    --out bench-data/export-bench-postgres "$@"
  ./build-bench/bench/movara-bench-confirm --db "$BENCH_POSTGRES" --customers "$pg_customers" \
    --out bench-data/confirm-bench-postgres
fi
