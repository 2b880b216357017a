// Case mapping (see casefold.h).
#include "runtime/text/casefold.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/strbuf/strbuf.h"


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

// The mappings of the 256 code points of 1-byte text, the character itself when
// unchanged: a run over such text is one table read a character. A few map above
// 0xFF (U+00FF and U+00B5 upper-case into the Greek and Latin Extended blocks).
uint32_t upper_latin1[256];
uint32_t lower_latin1[256];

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
  for (uint32_t cp = 0; cp < 256; cp++) {
    upper_latin1[cp] = change_char(cp, true);
    lower_latin1[cp] = change_char(cp, false);
  }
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

namespace {

// Bytes [from, to) through the table of 256; answers where it stopped (to, or the
// first byte whose mapping needs a wider unit).
uint32_t change_bytes_by_table(uint8_t* at, uint32_t from, uint32_t to, const uint32_t* table) {
  for (uint32_t i = from; i < to; i++) {
    uint32_t mapped = table[at[i]];
    if (mapped > 0xFF) return i;
    at[i] = uint8_t(mapped);
  }
  return to;
}

// 1-byte text sixteen bytes at a time where they are all ASCII, whose only case
// pairs are the letters, 32 apart: each letter of the case being changed has that
// bit flipped. A block holding any other byte goes through the table.
uint32_t change_bytes(uint8_t* at, uint32_t n, bool upper) {
  const uint32_t* table = upper ? upper_latin1 : lower_latin1;
  const char first = upper ? 'a' : 'A';
  const __m128i below = _mm_set1_epi8(char(first - 1)), above = _mm_set1_epi8(char(first + 26));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  uint32_t i = 0;
  for (; n - i >= 16; i += 16) {
    auto* block = reinterpret_cast<__m128i*>(at + i);
    __m128i bytes = _mm_loadu_si128(block);
    if (_mm_movemask_epi8(bytes)) {   // a byte above 0x7F
      uint32_t stop = change_bytes_by_table(at, i, i + 16, table);
      if (stop < i + 16) return stop;
      continue;
    }
    // Every byte is below 0x80, so the signed compares order them as code points.
    __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(bytes, below), _mm_cmplt_epi8(bytes, above));
    _mm_storeu_si128(block, _mm_xor_si128(bytes, _mm_and_si128(letters, case_bit)));
  }
  return change_bytes_by_table(at, i, n, table);
}

// 2- and 4-byte text: units read and written with memcpy (a buffer's data need not
// be aligned to its unit) in the host's order, which is the buffers' little-endian
// one; most characters have no other case and are not written.
static_assert(std::endian::native == std::endian::little);
uint32_t change_pairs(uint8_t* at, uint32_t n, const uint32_t* table) {
  for (uint32_t i = 0; i < n; i++) {
    uint16_t cp;
    std::memcpy(&cp, at + size_t(i) * 2, 2);
    uint32_t mapped = table[cp];
    if (!mapped) continue;
    if (mapped > 0xFFFF) return i;
    uint16_t unit = uint16_t(mapped);
    std::memcpy(at + size_t(i) * 2, &unit, 2);
  }
  return n;
}

uint32_t change_quads(uint8_t* at, uint32_t n, bool upper) {
  const uint32_t* table = upper ? upper_table : lower_table;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t cp;
    std::memcpy(&cp, at + size_t(i) * 4, 4);
    uint32_t mapped = cp < BASIC_PLANE ? table[cp] : change_char(cp, upper);
    if (mapped && mapped != cp) std::memcpy(at + size_t(i) * 4, &mapped, 4);
  }
  return n;
}

}  // namespace

uint32_t change_run(uint8_t* at, uint32_t unit, uint32_t n, bool upper) {
  switch (unit) {
    case 1: return change_bytes(at, n, upper);
    case 2: return change_pairs(at, n, upper ? upper_table : lower_table);
    case 4: return change_quads(at, n, upper);
    default: string::bad_unit();
  }
}

}  // namespace zol::case_folding
