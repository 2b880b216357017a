// Case mapping (see casefold.h).
#include "runtime/text/casefold.h"

#include <algorithm>


namespace zol::case_folding {

namespace {

// The basic plane's mappings by code point, 0 for none. The tables start as zeros
// and only the pairs are written, so that start-up touches only the pages that
// hold a pair (about a quarter of the 512 KiB).
constexpr uint32_t BASIC_PLANE = 0x10000;
uint32_t upper_table[BASIC_PLANE];
uint32_t lower_table[BASIC_PLANE];

void fill(uint32_t* table, const CaseList& list) {
  for (uint32_t i = 0; i < list.count; i++) table[list.pairs[i].code_point] = list.pairs[i].mapped;
}

uint32_t search(const CaseList& list, uint32_t cp) {
  const CasePair* end = list.pairs + list.count;
  const CasePair* at = std::lower_bound(list.pairs, end, cp,
                                        [](const CasePair& p, uint32_t key) { return p.code_point < key; });
  return at != end && at->code_point == cp ? at->mapped : cp;
}

}  // namespace

void init() {
  fill(upper_table, to_upper_basic);
  fill(lower_table, to_lower_basic);
}

uint32_t change_char(uint32_t cp, bool upper) {
  if (cp >= BASIC_PLANE) return search(upper ? to_upper_supplementary : to_lower_supplementary, cp);
  uint32_t mapped = (upper ? upper_table : lower_table)[cp];
  return mapped ? mapped : cp;
}

uint32_t to_upper_char(uint32_t cp) { return change_char(cp, true); }

uint32_t other_case(uint32_t cp) {
  uint32_t upper = change_char(cp, true);
  return upper != cp ? upper : change_char(cp, false);
}

}  // namespace zol::case_folding
