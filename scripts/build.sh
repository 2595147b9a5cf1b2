#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR overrides), then installs into
# out/ (PREFIX overrides).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
prefix=${PREFIX:-$PWD/out}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
cmake --build "$build_dir" -j"$(nproc)"
cmake --install "$build_dir" >/dev/null
