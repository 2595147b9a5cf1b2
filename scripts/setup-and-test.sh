#!/usr/bin/env bash
# Fresh machine to test results: installs the dependencies, builds and runs
# every test, the PostgreSQL ones against a throwaway cluster of their own
# (MOVARA_TEST_POSTGRES), stopped however the tests end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-test} ./scripts/build.sh -DMOVARA_BUILD_TESTS=ON
./scripts/pg-test-cluster.sh run \
  ctest --test-dir "${BUILD_DIR:-build-test}" --output-on-failure -j"$(nproc)"
