#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) and runs each for
# FUZZ_SECONDS from its seeds in fuzz/corpus/<target>/; the inputs a run
# finds go to build-fuzz/corpus/<target>/, a crash to build-fuzz/artifacts/.
#
#   FUZZ_SECONDS   time per target (60)
#   FUZZ_WORKERS   processes per target (1; more runs libFuzzer's fork mode)
#   FUZZ_PARALLEL  targets run at once (1)
#   FUZZ_TARGETS   the targets to run (all of them), e.g. "handlers reply_readers"
#   FUZZ_MERGE=1   afterwards, add what gives new coverage to fuzz/corpus/
#
# Ends with a line per target: inputs run, inputs per second over the run
# (all its processes), and the coverage (cov, ft) of its seeds and
# everything the run kept.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
workers=${FUZZ_WORKERS:-1}
parallel=${FUZZ_PARALLEL:-1}
targets=${FUZZ_TARGETS:-"field_defs frame reply_readers handlers account_list run_script"}
# libFuzzer reads a time of 0 as no limit at all.
for setting in "FUZZ_SECONDS=$seconds" "FUZZ_WORKERS=$workers" "FUZZ_PARALLEL=$parallel"; do
  [[ ${setting#*=} =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: ${setting%%=*} must be a whole number above 0" >&2; exit 2; }
done
# libFuzzer's own default, held fixed so that one long seed (a line past
# the readers' bound) does not make every input that long.
max_len=4096
# A single input that runs this long is a fault of its own.
timeout_seconds=10

executable() { echo "build-fuzz/fuzz/fuzz-${1//_/-}"; }

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMOVARA_BUILD_FUZZ=ON -DMOVARA_BUILD_TESTS=OFF -DMOVARA_BUILD_BENCH=OFF >/dev/null
build_targets=()
for target in $targets; do
  [[ -d fuzz/corpus/$target ]] || { echo "fuzz.sh: no target $target (no fuzz/corpus/$target)" >&2; exit 2; }
  build_targets+=("$(basename "$(executable "$target")")")
done
cmake --build build-fuzz -j"$(nproc)" --target "${build_targets[@]}"
mkdir -p build-fuzz/logs build-fuzz/artifacts

run() {
  local target=$1 mode=()
  ((workers > 1)) && mode=(-fork="$workers")
  mkdir -p "build-fuzz/corpus/$target"
  "$(executable "$target")" "${mode[@]}" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout="$timeout_seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
    "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"build-fuzz/logs/$target.log" 2>&1
}

failed=()
running=()
for target in $targets; do
  run "$target" &
  running+=("$!:$target")
  if ((${#running[@]} >= parallel)); then
    entry=${running[0]}
    running=("${running[@]:1}")
    wait "${entry%%:*}" || failed+=("${entry#*:}")
  fi
done
for entry in "${running[@]}"; do wait "${entry%%:*}" || failed+=("${entry#*:}"); done

summary() {
  local target=$1 log="build-fuzz/logs/$1.log" last inputs rate coverage
  # The last status line, "#N DONE ..." or, forked, "#N: ... time: Ts"; the
  # rate over the whole run (a forked line gives only its last job's).
  last=$(grep -E '^#[0-9]+:?[[:space:]]' "$log" | tail -1 || true)
  inputs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
  if [[ $last =~ time:\ ([0-9]+)s ]] && ((BASH_REMATCH[1] > 0)); then
    rate=$((inputs / BASH_REMATCH[1]))
  else
    rate=$(sed -nE 's/^stat::average_exec_per_sec: +([0-9]+).*/\1/p' "$log")
  fi
  # Coverage of the seeds and the run's inputs, read once without fuzzing.
  coverage=$("$(executable "$target")" -runs=0 -max_len="$max_len" "build-fuzz/corpus/$target" \
    "fuzz/corpus/$target" 2>&1 | grep -E '^#[0-9]+[[:space:]]+INITED' | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/' || true)
  printf '%-14s %12s inputs %8s/s  %s\n' "$target" "${inputs:-?}" "${rate:-?}" "${coverage:-?}"
}

if [[ ${FUZZ_MERGE:-0} == 1 ]]; then
  for target in $targets; do
    "$(executable "$target")" -merge=1 -max_len="$max_len" "fuzz/corpus/$target" "build-fuzz/corpus/$target" \
      >"build-fuzz/logs/$target-merge.log" 2>&1
    grep -E '^MERGE-OUTER: [0-9]+ new files' "build-fuzz/logs/$target-merge.log" | sed "s/^/$target: /"
  done
fi
for target in $targets; do summary "$target"; done
if ((${#failed[@]})); then
  echo "fuzz.sh: ${failed[*]} failed; see build-fuzz/logs/ and build-fuzz/artifacts/" >&2
  exit 1
fi
