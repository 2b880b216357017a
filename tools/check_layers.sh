#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers,
# lowest first, as docs/design.md lists them (folders in one layer may include each
# other):
#   runtime/numeric < runtime/base < platform < runtime/cell < runtime/memory
#   < runtime/collector < runtime/strbuf < runtime/text < runtime/hashtable
#   < runtime (core and datatypes) < runtime/zolbin < interpreter < parse
#   < library < console < view < boot
# The program's entry (console/main.cpp, outside the core library) starts everything,
# so it may include any layer, as may tests, benchmarks and tools.
set -euo pipefail
cd "$(dirname "$0")/.."

# One pass over every include: the longest prefix of the list that a path starts
# with gives its rank (its position in the list); paths outside the layers have
# none.
grep -rnoE --include='*.cpp' --include='*.h' '^#include "[^"]+"' \
     runtime platform interpreter parse library console view boot 2>/dev/null |
  sed -E 's/#include "([^"]+)"$/\1/' |
  awk -F: '
    BEGIN {
      n = split("runtime/numeric/ runtime/base/ platform/ runtime/cell/ runtime/memory/ runtime/collector/ runtime/strbuf/ runtime/text/ runtime/hashtable/ runtime/ runtime/zolbin/ interpreter/ parse/ library/ console/ view/ boot/", layers, " ")
    }
    function rank(path,    i, best) {
      best = 0
      for (i = 1; i <= n; i++)
        if (index(path, layers[i]) == 1 && (!best || length(layers[i]) > length(layers[best]))) best = i
      return best
    }
    $1 != "console/main.cpp" {
      from = rank($1); to = rank($3)
      if (from && to && to > from) {
        printf "%s:%s: includes %s, a layer above its own\n", $1, $2, $3 > "/dev/stderr"
        bad = 1
      }
    }
    END { exit bad }'
