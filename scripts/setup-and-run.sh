#!/usr/bin/env bash
# Fresh machine to running program: asks for the demo operator's password,
# installs the dependencies, builds, installs into out/, creates the demo
# database on first use and opens the desktop host on it. Without a display
# the host runs its demo script headless instead.
#
# MOVARA_PASSWORD gives the password without a prompt; MOVARA_DB and
# MOVARA_OPERATOR another database and operator.
set -euo pipefail
cd "$(dirname "$0")/.."
database=${MOVARA_DB:-$PWD/out/movara-demo.db}
operator=${MOVARA_OPERATOR:-demo}

# Asked first, so that nobody waits for the build to be asked.
if [ -z "${MOVARA_PASSWORD:-}" ]; then
  if [ ! -t 0 ]; then
    echo "setup-and-run: no terminal to ask for the password of operator $operator: set MOVARA_PASSWORD and run again" >&2
    exit 2
  fi
  if [ -e "$database" ]; then
    prompt="Password of operator $operator in $database: "
  else
    prompt="Password for operator $operator of the new demo database: "
  fi
  read -r -s -p "$prompt" MOVARA_PASSWORD
  echo
  if [ -z "$MOVARA_PASSWORD" ]; then
    echo "setup-and-run: the password must not be empty" >&2
    exit 2
  fi
  export MOVARA_PASSWORD
fi

./scripts/install-deps.sh
./scripts/build.sh -DMOVARA_BUILD_TESTS=OFF -DMOVARA_BUILD_BENCH=OFF

if [ ! -e "$database" ]; then
  ./out/bin/movara-server init --db "$database" --customers 2000 --operator "$operator"
else
  # A database made before keeps the password it was made with: an empty
  # script logs in and out again, and a refusal is explained here.
  check=$(mktemp)
  trap 'rm -f "$check"' EXIT
  if ! errors=$(./out/bin/movara-run --backend "$database" --operator "$operator" "$check" 2>&1 >/dev/null); then
    if grep -q "操作员或密码错误" <<<"$errors"; then
      echo "setup-and-run: $database keeps the password operator $operator was given when it was made;" \
        "use that one, or make the database again with the new one: rm $database and run ./scripts/setup-and-run.sh again" >&2
    else
      echo "setup-and-run: cannot log in to $database:" >&2
      grep "^movara-run:" <<<"$errors" >&2 || echo "$errors" >&2
    fi
    exit 1
  fi
  rm -f "$check"
  trap - EXIT
fi
exec ./out/bin/movara-host --backend "$database" --operator "$operator"
