#!/usr/bin/env bash
# The libFuzzer targets of tests/fuzz, built in build-asan (AddressSanitizer and
# UndefinedBehaviorSanitizer): the bounded stage tools/test.sh runs, which gives the
# same answer every time it runs on one commit, and the longer random runs made by
# hand before a change lands.
#
#   bash tools/fuzz.sh [FUZZER...]                the stage (CI runs it in tools/test.sh)
#   bash tools/fuzz.sh --long SECONDS [FUZZER...]  random runs, SECONDS each
# (every fuzzer when none is named).
#
# The fuzzers: the text decoders, the base decoders, the lexer's scanner, load,
# evaluation, evaluation on both of the evaluator's paths compared, parse, the
# inflater, the binary value reader, the image decoders and the text codecs. Each
# starts from tests/fuzz/<fuzzer>_seeds when there is one, with
# tests/fuzz/<fuzzer>.dict as its dictionary and the flags in
# tests/fuzz/<fuzzer>.options (one line) when there are. As many run at a time as
# there are cores. A finding is written to build-asan/ (crash-*, leak-*, timeout-*)
# and fails the run, the end of the fuzzer's log printed.
#
# The stage. Each fuzzer runs a fixed number of inputs (RUNS below) from one seed,
# the commit's (its hash's first 7 hex digits; ZOL_FUZZ_SEED sets another). What
# else could make two runs of one seed differ is taken away:
#   - the corpus: each run starts from the seeds alone, in an empty directory
#     (build-asan/fuzz-stage/<fuzzer>, emptied first), so what earlier runs found
#     in a used tree changes nothing; a clean clone and a used tree run the same
#     inputs. (Growing corpora are the long runs' business.)
#   - addresses: the fuzzers run with address randomisation off (setarch -R), since
#     the values libFuzzer takes from the code's comparisons for its mutations
#     include addresses (the native stack's, for one); where the system refuses
#     that, the stage says so and runs with it on, and two runs may then differ.
#   - the clock: no time decides what a run does. libFuzzer's -reload (the corpus
#     read again every second) is off, and so is its limit on one input's time
#     (-timeout): whether an input outlasts a limit depends on the machine and its
#     load, and the limit's alarm interrupts the code at moments the clock
#     chooses. A hang is caught instead by a cap on the whole run, far above its
#     length (a guard against a machine many times slower too), which fails the
#     stage when it kills a run and is reported when libFuzzer stops itself there;
#     the long runs keep -timeout=10, which saves such an input.
#   - the folder and the environment: the programs fuzz_eval and its kin generate
#     may list the folder they run in, read its name or the environment (which
#     differ from tree to tree, and between CI jobs); each fuzzer runs in an empty
#     folder of its own (<fuzzer>.home beside its corpus) under `env -i` with a few
#     fixed variables.
#   - the native stack: the collector reads every word of it as a possible node or
#     pointer, and the words libFuzzer's frames hold (its clock's readings) or
#     leave below them (its printing, done or not as the clock decides) kept a
#     node alive in one run and not in the other; each fuzzer ends that scan at
#     its own frame and clears the stack below at each input (tests/fuzz/support.h).
# The stage prints each fuzzer's end (its runs, coverage and corpus, the same for
# one seed however fast the machine) and the seed, which ZOL_FUZZ_SEED repeats.
# What stays is the build: the sanitizer's metadata and assertions hold the source
# files' absolute paths, so a checkout at a path of another length lays the
# fuzzers' data out elsewhere and may run other inputs; CI's clean clone, always
# at one path, and a used tree at that path answer the same.
#
# RUNS: about 50 seconds each under AddressSanitizer on one core of a 2-core run,
# sized from the rate each fuzzer makes under the stage's flags and then from a
# whole stage pinned to 2 cores (`taskset -c 0,1 bash tools/fuzz.sh`, 2026-12-14, on
# the shared 8-core build machine: 6.8 minutes at the first counts, 26 to 99 seconds
# a fuzzer, each count then scaled to 50 seconds): about what the earlier stage
# took on 2 cores (10 to 60 seconds a fuzzer, as its time budget left). A commit's
# seed changes what a fuzzer's inputs cost (fuzz_eval's and fuzz_image_load's
# most, by half either way), so a stage's time varies from commit to commit, not
# from run to run. Measure again and scale a count when a fuzzer's rate changes
# much.
#
# The long runs: --long gives each fuzzer SECONDS of fuzzing from a random seed
# (printed), growing its corpus in build-asan/corpus/<fuzzer> from run to run. Run
# them before a change lands where the fuzzers reach: 20 minutes or more of
# fuzz_eval_diff for a change to the evaluator, of the decoders or codecs for a
# change to them (`bash tools/fuzz.sh --long 1200 fuzz_eval_diff`), and add what
# they find as seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A RUNS=(
  [fuzz_utf8]=500000 [fuzz_basecode]=200000 [fuzz_lexer_scan]=1250000 [fuzz_load]=500000
  [fuzz_eval]=24000 [fuzz_eval_diff]=2100 [fuzz_parse]=21000 [fuzz_inflate]=14000
  [fuzz_zolbin]=54000 [fuzz_image_load]=80000 [fuzz_image_roundtrip]=50000
  [fuzz_text_codecs]=19000
)
# A run of the stage longer than this is cut short (and reported): a machine many
# times slower than the one the counts were measured on.
CAP_SECONDS=600

fuzzers=(fuzz_utf8 fuzz_basecode fuzz_lexer_scan fuzz_load fuzz_eval fuzz_eval_diff fuzz_parse
         fuzz_inflate fuzz_zolbin fuzz_image_load fuzz_image_roundtrip fuzz_text_codecs)
long=""
if [ "${1:-}" = --long ]; then
  long=${2:?"--long needs the seconds each fuzzer runs"}
  shift 2
fi
[ $# -gt 0 ] && fuzzers=("$@")
jobs=$(nproc)
# Where each fuzzer's corpus and log go: the long runs' corpora grow from run to run,
# the stage's directories are emptied first.
root=$PWD
runs_in=build-asan/$([ -n "$long" ] && echo corpus || echo fuzz-stage)

if [ ! -f build-asan/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZOL_SANITIZE=ON -DZOL_FUZZ=ON >/dev/null
fi
ninja -C build-asan "${fuzzers[@]}"

# Address randomisation off, where the system allows it.
fixed_addresses=(setarch "$(uname -m)" -R)
if ! "${fixed_addresses[@]}" true 2>/dev/null; then
  fixed_addresses=()
  [ -z "$long" ] && echo "== addresses are randomised here (setarch -R refused): two runs may differ"
fi

if [ -n "$long" ]; then
  seed=$((RANDOM * 32768 + RANDOM + 1))
  echo "== fuzzers: $long s each from seed $seed, $jobs at a time, corpora in build-asan/corpus"
else
  # The full hash cut, not --short, which lengthens where a repository holds an
  # object of the same prefix: a clone and a used tree must find the same seed.
  commit=$(git rev-parse HEAD 2>/dev/null | cut -c1-7 || true)
  seed=${ZOL_FUZZ_SEED:-$((16#${commit:-1}))}
  echo "== fuzzers: a fixed number of inputs each from seed $seed" \
       "(${ZOL_FUZZ_SEED:+ZOL_FUZZ_SEED}${ZOL_FUZZ_SEED:-commit ${commit:-unknown}}), $jobs at a time"
fi

# One fuzzer's run, its output kept in its log. It runs in an empty folder of its
# own with a fixed environment: the programs fuzz_eval and its kin generate read
# the folder they run in, its name and the environment (a listing, get-env), which
# differ from tree to tree and from one CI job to the next.
fuzz() {        # FUZZER
  local fuzzer=$1 dict=() seeds=() options=() corpus home bounds cap
  corpus="$root/$runs_in/$fuzzer"
  home="$corpus.home"
  if [ -n "$long" ]; then
    bounds=(-max_total_time="$long" -timeout=10)
    cap=()
  else
    rm -rf "$corpus"
    bounds=(-runs="${RUNS[$fuzzer]}" -max_total_time="$CAP_SECONDS" -reload=0 -timeout=0)
    cap=(timeout --kill-after=30 $((CAP_SECONDS + 60)))
  fi
  rm -rf "$home"
  mkdir -p "$corpus" "$home"
  [ -f "tests/fuzz/$fuzzer.dict" ] && dict=("-dict=$root/tests/fuzz/$fuzzer.dict")
  [ -f "tests/fuzz/$fuzzer.options" ] && read -ra options < "tests/fuzz/$fuzzer.options"
  options=("${options[@]/#-dict=/-dict=$root/}")   # its dictionaries name files from the root
  [ -d "tests/fuzz/${fuzzer}_seeds" ] && seeds=("$root/tests/fuzz/${fuzzer}_seeds")
  # New inputs go to the first directory: the corpus, never the seeds.
  (cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 TZ=UTC \
    "${cap[@]}" "${fixed_addresses[@]}" "$root/build-asan/tests/fuzz/$fuzzer" -seed="$seed" \
    "${bounds[@]}" -max_len=65536 -rss_limit_mb=4096 -close_fd_mask=1 \
    -artifact_prefix="$root/build-asan/" "${dict[@]}" "${options[@]}" "$corpus" "${seeds[@]}") \
    >"$corpus.log" 2>&1
}

# A fuzzer's end as its log tells it: the inputs run, the coverage and corpus it
# ended with, and whether the cap cut a stage run short.
report() {      # FUZZER LOG
  local fuzzer=$1 log=$2 done_line runs
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  runs=$(sed -nE 's/^Done ([0-9]+) runs.*/\1/p' "$log" | tail -n 1)
  printf '%-22s %s runs; %s\n' "$fuzzer" "${runs:-?}" \
    "$(sed -E 's/^#[0-9]+[[:space:]]+DONE +//; s/ lim:.*//' <<<"$done_line")"
  if [ -z "$long" ] && [ -n "$runs" ] && [ "$runs" -lt "${RUNS[$fuzzer]}" ]; then
    echo "   cut short by the ${CAP_SECONDS} s cap: not the stage's fixed run"
  fi
  if [ -z "$long" ] && [ -z "$runs" ] && ! grep -q 'ERROR: libFuzzer' "$log"; then
    echo "   no end within the cap: an input that hangs? (the long runs' -timeout saves it)"
  fi
}

failed=()
for ((i = 0; i < ${#fuzzers[@]}; i += jobs)); do
  pids=()
  for fuzzer in "${fuzzers[@]:i:jobs}"; do
    fuzz "$fuzzer" &
    pids+=("$!:$fuzzer")
  done
  for entry in "${pids[@]}"; do
    fuzzer=${entry#*:}
    if ! wait "${entry%%:*}"; then failed+=("$fuzzer"); fi
    report "$fuzzer" "$runs_in/$fuzzer.log"
  done
done
for fuzzer in "${failed[@]}"; do
  echo "== $fuzzer found a fault (seed $seed):"
  tail -n 60 "$runs_in/$fuzzer.log"
done
[ ${#failed[@]} -eq 0 ]
