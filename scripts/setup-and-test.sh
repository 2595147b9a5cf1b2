#!/usr/bin/env bash
# Fresh machine to test results: installs the dependencies, builds and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-test} ./scripts/build.sh -DMOVARA_BUILD_TESTS=ON
ctest --test-dir "${BUILD_DIR:-build-test}" --output-on-failure -j"$(nproc)"
