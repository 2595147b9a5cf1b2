#!/usr/bin/env bash
# Fresh machine to running program: installs the dependencies, builds,
# installs into out/ and runs the main job on the embedded database.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh -DMOVARA_BUILD_TESTS=OFF -DMOVARA_BUILD_BENCH=OFF
if [ -z "${MOVARA_PASSWORD:-}" ]; then
  read -r -s -p "Password for the demo operator: " MOVARA_PASSWORD
  echo
  export MOVARA_PASSWORD
fi
exec ./out/bin/movara-host --db "${MOVARA_DB:-$PWD/out/movara-demo.db}" --operator "${MOVARA_OPERATOR:-demo}"
