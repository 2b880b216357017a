#!/usr/bin/env bash
# Checks that includes run down the layers, then builds Zol and runs its tests in the
# build users run and in the builds that find faults, within a time CI can afford:
# 45 minutes on a 2-core machine, 15 on 8.
#
#   bash tools/test.sh            everything below (CI runs this)
#   bash tools/test.sh --quick    the optimised build, its suite and one stressed pass
#   bash tools/fuzz.sh            the fuzz stage alone (build-asan's fuzzers)
#   bash tools/fuzz.sh --long SECONDS [FUZZER...]
#                                 longer random fuzzing, run by hand before a change
#                                 lands (20 minutes or more of fuzz_eval_diff for a
#                                 change to the evaluator: tools/fuzz.sh's header)
#
# Builds. None carries debug information (-g doubles the compile time of a build),
# and the tests' own sources compile without optimising (tests/CMakeLists.txt); on
# 2 cores a full build then takes about 5 minutes instead of 11 to 14.
#   opt    g++ -O3, the build users run (build-opt).
#   asan   clang -O3 with AddressSanitizer and UndefinedBehaviorSanitizer; its core
#          also carries libFuzzer's coverage, so the fuzzers link the same objects
#          (build-asan).
#   clang  clang -O3, no sanitizers: other register allocation than either of the
#          above, so other places where C++ code may keep a NodeRef across an
#          allocation (build-clang).
#   debug  g++ -O0 with the sanitizers: a stale pointer into a series is reported
#          at once rather than when it happens to land on freed memory (build-debug).
# opt and asan are built on every run. clang and debug are built in rotation, and
# without the unit tests (ZOL_UNIT_TESTS=OFF: the program, the script runner and
# what the terminal tests drive): the unit tests are most of a build's compile
# time, and run in opt and asan on every run.
#
# Stages, and how often each runs: on a machine with 4 cores or more every stage
# runs; with fewer, the rotating stages come in two groups of three, and stage k
# of each group runs when the seed mod 3 is k, so each runs on one run in three.
#   stage                                                  < 4 cores     4+ cores
#   layer check (tools/check_layers.sh)                    every run     every run
#   opt: the suite                                         every run     every run
#   opt: the suite under the collector's stress mode       every run     every run
#   asan: the suite under stress, then the sweep           every run     every run
#   fuzzers: a fixed number of inputs each (tools/fuzz.sh) every run     every run
#   A0 opt: the suite in verify mode (ZOL_VERIFY_FORMS=1)  seed%3 = 0    every run
#   A1 opt: the suite on the general path (ZOL_GENERAL_EVAL=1)  seed%3 = 1  every run
#   A2 opt: the suite under the random mode (ZOL_GC_RANDOM)     seed%3 = 2  every run
#   B0 clang: script-level tests under stress              seed%3 = 0    every run
#   B1 debug: script-level tests under stress              seed%3 = 1    every run
#   B2 asan: the evaluator's scripts on the general path under stress
#                                                          seed%3 = 2    every run
# Why these run every time: the plain suite is what users get; the stressed runs of
# opt and asan find most memory faults per minute (a moving collection at series
# allocations, freed node slots never reused, and in asan every stale access
# reported); the fuzzers' fixed runs find what their seeds and a few minutes of
# mutation reach, the same on every run of one commit. The rotating stages repeat
# those checks in other modes and builds and find a fault less often per minute.
#
# Where each kind of test runs: the unit tests (ctest label "unit") in opt and
# asan; the Zol scripts, programs, oracles and terminal tests (tmux and
# pseudo-terminal sessions) in every build and stage; the differential tests (two
# implementations or two paths compared on tables and random cases) are ordinary
# tests of the suite and run with it; the sweep of every native and library
# function over values of each type (ctest label "sweep") runs in opt's suite, in
# its verify-mode and general-path runs, and in asan without stress: its calls are
# many and short, and the stress and random modes add little to what the
# sanitizers see there while collecting so often that the sweep's quarter of a
# million calls would take hours (under the random mode, over half an hour on 8
# cores: a CI run once timed out there).
#
# The stress mode collects at one series allocation in STRIDE, starting from an
# offset taken from the seed, so that every allocation is covered over many runs.
# The stride is 16 in opt and clang, 32 in asan and 64 in debug, on any machine
# but one: a stress collection moves everything live, a few milliseconds each, so a
# stressed suite costs about twice as much at half the stride. At one allocation
# in 4 the stressed suite took 40 minutes on 2 cores, at one in 16 six; on 8
# cores, with every stage running, strides of 8, 16 and 32 made the whole run
# about 19 minutes, and these strides bring it under 15. On fewer than 4 cores
# clang's stride is 32: its turn (with verify mode) is the rotation's longest, and
# at 16 a 2-core run of that turn took 48 minutes on a loaded machine, while the
# clang build's stressed scripts add least to what opt's and asan's stressed
# suites find on every run. The programs in tests/programs run once plain and
# once under the stride a stressed suite sets (a plain suite runs them plain), and
# the random oracles make a quarter of their cases under stress.
#
# The fuzzers run together, as many at a time as there are cores, each a fixed
# number of inputs from a seed derived from the commit, from its seeds alone and
# with address randomisation off, so that the stage gives the same answer every
# time it runs on one commit, in a clean clone or a used tree (tools/fuzz.sh says
# how, and how its counts were sized: 5 or 6 minutes on 2 cores). The longer
# random runs that grow the corpora are made by hand (tools/fuzz.sh --long).
#
# The seed is printed first; ZOL_TEST_SEED repeats a run's choices (its rotation,
# the stress offset and the random mode's seed); ZOL_TEST_STRESS_STRIDE and
# ZOL_TEST_STRESS_OFFSET set the stress mode by hand. The fuzz stage prints its
# own seed, the commit's, which ZOL_FUZZ_SEED overrides.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=""
[ "${1:-}" = --quick ] && quick=1
jobs=$(nproc)
small=$([ "$jobs" -lt 4 ] && echo 1 || true)
seed=${ZOL_TEST_SEED:-$((RANDOM * 32768 + RANDOM + 1))}
opt_stride=16 asan_stride=32 debug_stride=64
clang_stride=$([ -n "$small" ] && echo 32 || echo 16)
if [ -n "${ZOL_TEST_STRESS_STRIDE:-}" ]; then
  opt_stride=$ZOL_TEST_STRESS_STRIDE asan_stride=$ZOL_TEST_STRESS_STRIDE debug_stride=$ZOL_TEST_STRESS_STRIDE
  clang_stride=$ZOL_TEST_STRESS_STRIDE
fi
turn=$((seed % 3))
echo "seed $seed (ZOL_TEST_SEED repeats it): $jobs cores, rotation turn $turn;" \
     "stress strides opt $opt_stride, asan $asan_stride, clang $clang_stride, debug $debug_stride"

started=$SECONDS
elapsed() { printf '%dm%02ds' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }

# Whether a rotating stage runs: every stage on 4 cores or more, else stage K of
# its group when the seed mod 3 is K.
rotates_in() { [ -z "$small" ] || [ "$1" -eq "$turn" ]; }

stride_offset() { echo "${ZOL_TEST_STRESS_OFFSET:-$((seed % $1))}"; }

configure() {   # DIR [CMAKE ARGS...]
  local dir=$1
  shift
  echo "== build $dir ($(elapsed))"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
}

# ctest starts the tests its cost file names as the longest first. A stressed run
# costs nothing like an ordinary one (a View script taking a few milliseconds may
# take minutes), so each stressed run starts from the costs the last stressed run
# measured; otherwise its longest tests start last and the run waits for them.
stress_costs=""
suite() {       # DIR [ENV ASSIGNMENTS...] [-- CTEST ARGS...]
  local dir=$1 assignments=() ctest_args=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do assignments+=("$1"); shift; done
  [ $# -gt 0 ] && shift && ctest_args=("$@")
  local costs="$dir/Testing/Temporary/CTestCostData.txt"
  local stressed=""
  [[ "${assignments[*]:-}" == *ZOL_GC_STRESS=* ]] && stressed=1
  if [ -n "$stressed" ] && [ -n "$stress_costs" ] && [ "$stress_costs" != "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$stress_costs" "$costs"
  fi
  echo "== $dir ${assignments[*]:-} ${ctest_args[*]:-} ($(elapsed))"
  (cd "$dir" && env "${assignments[@]}" ctest -j"$jobs" --output-on-failure "${ctest_args[@]}")
  if [ -n "$stressed" ]; then stress_costs=$costs; fi
}

stressed() {    # STRIDE: the environment of a stressed suite
  echo "ZOL_GC_STRESS=$1 ZOL_GC_STRESS_OFFSET=$(stride_offset "$1")"
}

# First, before any build: no include runs up the layers (docs/design.md).
bash tools/check_layers.sh

configure build-opt -DCMAKE_BUILD_TYPE=Release
suite build-opt
# shellcheck disable=SC2046
suite build-opt $(stressed "$opt_stride") -- -LE '^sweep$'
if [ -n "$quick" ]; then
  echo "== quick tests passed ($(elapsed))"
  exit 0
fi
if rotates_in 0; then suite build-opt ZOL_VERIFY_FORMS=1; fi
if rotates_in 1; then suite build-opt ZOL_GENERAL_EVAL=1; fi
if rotates_in 2; then suite build-opt ZOL_GC_RANDOM=20 ZOL_GC_SEED="$seed" -- -LE '^sweep$'; fi

CC=clang CXX=clang++ configure build-asan -DCMAKE_BUILD_TYPE=Release -DZOL_SANITIZE=ON -DZOL_FUZZ=ON
# shellcheck disable=SC2046
suite build-asan $(stressed "$asan_stride") -- -LE '^sweep$'
suite build-asan -- -L '^sweep$'
if rotates_in 2; then
  echo "== build-asan: the evaluator's scripts on the general path, under stress ($(elapsed))"
  # shellcheck disable=SC2046
  (cd build-asan && env ZOL_GENERAL_EVAL=1 $(stressed "$asan_stride") \
    ctest -j"$jobs" --output-on-failure -R 'Zol/Script.*/(evaluator|calls|control|interpreter|precedence|apply|error)$')
fi

# The rotating builds: the program and what runs it, not the unit tests.
if rotates_in 0; then
  CC=clang CXX=clang++ configure build-clang -DCMAKE_BUILD_TYPE=Release -DZOL_UNIT_TESTS=OFF
  # shellcheck disable=SC2046
  suite build-clang $(stressed "$clang_stride") -- -LE '^sweep$'
fi
if rotates_in 1; then
  configure build-debug -DCMAKE_BUILD_TYPE=Debug -DZOL_SANITIZE=ON -DZOL_UNIT_TESTS=OFF
  # shellcheck disable=SC2046
  suite build-debug $(stressed "$debug_stride") -- -LE '^sweep$'
fi

# The fuzz stage: a fixed number of inputs for each libFuzzer target in asan, from
# the commit's seed (tools/fuzz.sh); a finding is written to build-asan/ and fails
# the stage.
echo "== the fuzz stage ($(elapsed))"
bash tools/fuzz.sh
echo "== all tests passed ($(elapsed))"
