#!/usr/bin/env bash
# Runs the core's fuzz targets (core/fuzz) with libFuzzer, ASan and UBSan.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer option...]   one target, e.g. highlight or fuzz_yaml
#   scripts/fuzz.sh all SECONDS                            every target, JOBS of them at a time
#   scripts/fuzz.sh list                                   the targets' names
# Builds the fuzz preset first (clang 16: scripts/setup.sh installs it). Each target
# starts from its checked-in seeds (core/fuzz/corpus/TARGET, only read) and the
# inputs earlier runs kept (build/fuzz/corpus/TARGET); a run's log and whatever it
# finds go to build/fuzz/findings/TARGET (FUZZ_OUT=<folder> puts both corpus/ and
# findings/ there instead). Exits non-zero when a target finds a
# crash, a leak, a timeout (an input that runs over 10 s), an out-of-memory
# (over 2 GB) or a failed property; the log names the input that did it, and
#   build/fuzz/core/fuzz/fuzz_TARGET build/fuzz/findings/TARGET/crash-...
# runs it again.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
JOBS=${JOBS:-4}
BIN=$ROOT/build/fuzz/core/fuzz
OUT=${FUZZ_OUT:-$ROOT/build/fuzz}

usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer option...] | all SECONDS | list" >&2
  exit 2
}

targets() {
  local f
  for f in core/fuzz/fuzz_*.cpp; do
    f=${f##*/}
    echo "${f%.cpp}"
  done
}

# The dictionary of a target, if it has one.
dictionary() {
  case $1 in
    fuzz_highlight) echo core/fuzz/dict/markdown.dict ;;
    fuzz_yaml | fuzz_frontmatter) echo core/fuzz/dict/yaml.dict ;;
    fuzz_toml | fuzz_folder_kind) echo core/fuzz/dict/toml.dict ;;
    fuzz_mock_script | fuzz_ai_answers) echo core/fuzz/dict/json.dict ;;
  esac
}

build() {
  if ! cmake --preset fuzz >/dev/null || ! cmake --build --preset fuzz -j"$JOBS" >/dev/null; then
    echo "fuzz: the fuzz preset didn't build (cmake --build --preset fuzz shows why)" >&2
    return 1
  fi
}

# run_one TARGET SECONDS [option...]: runs one target; its summary line goes to stdout.
run_one() {
  local name=$1 seconds=$2
  shift 2
  local out=$OUT/findings/$name corpus=$OUT/corpus/$name
  mkdir -p "$out" "$corpus"
  local -a args=("$corpus" "$ROOT/core/fuzz/corpus/$name" -max_total_time="$seconds" -timeout=10
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$out/")
  local dict
  dict=$(dictionary "$name")
  [[ -n $dict ]] && args+=(-dict="$ROOT/$dict")
  local rc=0
  (cd "$out" && "$BIN/$name" "${args[@]}" "$@" >"$out/log" 2>&1) || rc=$?
  local runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  cov=$(grep -aE '^#[0-9]+.*cov: ' "$out/log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' || true)
  if ((rc == 0)); then
    printf '  %-18s ok      %10s runs  %s\n' "$name" "${runs:-?}" "$cov"
  else
    printf '  %-18s FAILED  %10s runs  %s\n' "$name" "${runs:-?}" "$cov"
    grep -aE '^\*\*\* (property|input|[a-z])|ERROR: |SUMMARY: |runtime error|Test unit written' "$out/log" |
      grep -av 'NOTE: fuzzing' | head -8 | sed 's/^/      /'
    echo "      (log: $out/log)"
  fi
  return $rc
}

(($# >= 1)) || usage
case $1 in
  list)
    targets
    ;;
  all)
    (($# == 2)) || usage
    build || exit 1
    echo "fuzz: every target for $2 s, $JOBS at a time"
    mapfile -t ALL < <(targets)
    results=$OUT/findings
    mkdir -p "$results"
    for name in "${ALL[@]}"; do
      while (($(jobs -rp | wc -l) >= JOBS)); do wait -n || true; done
      rm -f "$results/$name.summary" "$results/$name.failed"
      { run_one "$name" "$2" >"$results/$name.summary" || touch "$results/$name.failed"; } &
    done
    wait
    failed=()
    for name in "${ALL[@]}"; do
      cat "$results/$name.summary"
      [[ -f $results/$name.failed || ! -s $results/$name.summary ]] && failed+=("$name")
    done
    if ((${#failed[@]})); then
      echo "fuzz: FAILED: ${failed[*]}"
      exit 1
    fi
    echo "fuzz: every target ran clean."
    ;;
  *)
    (($# >= 2)) || usage
    name=${1#fuzz_}
    name=fuzz_$name
    [[ -f core/fuzz/$name.cpp ]] || {
      echo "fuzz: no target $1 (scripts/fuzz.sh list names them)" >&2
      exit 2
    }
    seconds=$2
    shift 2
    build || exit 1
    run_one "$name" "$seconds" "$@"
    ;;
esac
