# Sourced by the benchmark scripts that time zol against its peers: it stops at
# the first failing command, runs from the project's root, sets `zol` to the binary
# named by the script's first argument (by default build-bench/zol, then
# build/zol) and `work` to a temporary folder removed at exit.
set -euo pipefail
cd "$(dirname "$0")/.."
zol=${1:-build-bench/zol}
[ -x "$zol" ] || zol=build/zol
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
