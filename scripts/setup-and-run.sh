#!/usr/bin/env bash
# Fresh machine to running program: installs the dependencies, builds,
# installs into out/, creates the demo database on first use and opens the
# desktop host on it. Without a display the host runs its demo script
# headless instead.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh -DMOVARA_BUILD_TESTS=OFF -DMOVARA_BUILD_BENCH=OFF
if [ -z "${MOVARA_PASSWORD:-}" ]; then
  read -r -s -p "Password for the demo operator: " MOVARA_PASSWORD
  echo
  export MOVARA_PASSWORD
fi
database=${MOVARA_DB:-$PWD/out/movara-demo.db}
operator=${MOVARA_OPERATOR:-demo}
if [ ! -e "$database" ]; then
  ./out/bin/movara-server init --db "$database" --customers 2000 --seed 1 --operator "$operator"
fi
exec ./out/bin/movara-host --backend "$database" --operator "$operator"
