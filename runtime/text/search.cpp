// The search engine (see search.h).
#include "runtime/text/search.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "runtime/strbuf/strbuf.h"

namespace zol::text_search {

// Units are read by copying their bytes straight into integers, so the host's byte order must be
// the little-endian order the haystacks and buffers use.
static_assert(std::endian::native == std::endian::little,
              "units are read with the host's byte order");

namespace {

// Each byte's fold, per fold, and for folded search of 1-byte text the bytes that
// fold to a given value below 256 (at most 4: 's', 'S' and sharp s share one).
struct ByteFolds {
  // The fold of each byte under each Fold, indexed by int(Fold); a fold can exceed 0xFF, as when
  // U+00FF upper-cases outside Latin-1.
  uint32_t of[3][256];
  // Filled only for folds below 256 and capped at four entries; source_count says how many of the
  // four are set.
  uint8_t sources[3][256][4];
  uint8_t source_count[3][256];
};
// Being at namespace scope it starts zeroed, which init relies on for every source_count.
ByteFolds byte_folds;

// Reads one unit of U bytes at any alignment.
template <uint32_t U>
inline uint32_t load(const uint8_t* p) {
  if constexpr (U == 1) {
    return p[0];
  } else if constexpr (U == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// Checks characters 1 to n-1 only, since the caller has already matched character 0; the needle is
// stored folded, so only the haystack side is folded here.
template <uint32_t U, Fold F>
inline bool rest_matches(const uint8_t* at, const uint32_t* needle, int32_t n) {
  for (int32_t k = 1; k < n; k++)
    if (fold_char(load<U>(at + size_t(k) * U), F) != needle[k]) return false;
  return true;
}

// The last position that leaves room for the needle.
int64_t last_room(const Units& hay, int32_t n) { return int64_t(hay.length) - n; }

// Any walk, one position at a time.
template <uint32_t U, Fold F>
int32_t walk_each(const Units& hay, const Walk& w, const uint32_t* needle, int32_t n) {
  // Negative when the needle is longer than the haystack; then no forward position is tried.
  int64_t room = last_room(hay, n);
  auto hit = [&](int64_t pos) {
    const uint8_t* at = hay.at + size_t(pos) * U;
    return fold_char(load<U>(at), F) == needle[0] && rest_matches<U, F>(at, needle, n);
  };
  if (!w.backwards) {
    int64_t last = std::min<int64_t>(w.last, room);
    for (int64_t pos = w.from; pos <= last; pos += w.step)
      if (hit(pos)) return int32_t(pos);
    return -1;
  }
  // Backwards, start positions above room are stepped over rather than clamped, which keeps the
  // walk's step grid: with 10 units, a needle of 3 (room 7) and a walk from 9 step 1, positions 9
  // and 8 are skipped and 7 is tried.
  for (int64_t pos = w.from; pos >= w.last; pos -= w.step)
    if (pos <= room && hit(pos)) return int32_t(pos);
  return -1;
}

// --- 1-byte text, every position -------------------------------------------------------------

// Sixteen positions at a time: only those where both the needle's first and last
// bytes match (rarely both) are compared whole.
int32_t exact_bytes_forward(const Units& hay, int32_t from, int64_t last, const uint8_t* needle,
                            int32_t n) {
  const uint8_t* p = hay.at + from;
  const uint8_t* end = hay.at + last + 1;   // candidates for the first byte
  // A one-byte needle is a plain memchr over the candidate range.
  if (n == 1) {
    const void* found = std::memchr(p, needle[0], size_t(end - p));
    return found ? int32_t(static_cast<const uint8_t*>(found) - hay.at) : -1;
  }
  __m128i first = _mm_set1_epi8(char(needle[0])), final = _mm_set1_epi8(char(needle[n - 1]));
  // Since p + 15 stays at or below last and last leaves room for the needle, the load at p + n - 1
  // never reads past the haystack. Example: for needle "abc" a bit is set where a byte is 'a' and
  // the byte two further on is 'c'.
  for (; end - p >= 16; p += 16) {
    __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i at_final = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
    unsigned mask = unsigned(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_final, final))));
    for (; mask; mask &= mask - 1) {
      int bit = std::countr_zero(mask);
      // Only the n - 2 middle bytes remain; for n = 2 that is zero bytes and the candidate matches
      // outright.
      if (std::memcmp(p + bit + 1, needle + 1, size_t(n - 2)) == 0)
        return int32_t(p + bit - hay.at);
    }
  }
  // The fewer than 16 remaining candidates, one at a time.
  for (; p < end; p++)
    if (p[0] == needle[0] && std::memcmp(p, needle, size_t(n)) == 0) return int32_t(p - hay.at);
  return -1;
}

int32_t exact_bytes_backward(const Units& hay, int64_t from, int32_t last, const uint8_t* needle,
                             int32_t n) {
  for (int64_t pos = from; pos >= last;) {
    // Finds the last occurrence of the first byte within [last, pos]; callers clamp from to room,
    // so the full memcmp stays inside the haystack. A failed candidate moves pos just below it and
    // the search repeats.
    const void* found = memrchr(hay.at + last, needle[0], size_t(pos - last + 1));
    if (!found) return -1;
    pos = static_cast<const uint8_t*>(found) - hay.at;
    if (std::memcmp(hay.at + pos, needle, size_t(n)) == 0) return int32_t(pos);
    pos--;
  }
  return -1;
}

// The first byte in [p, end) equal to one of `count` (1 to 3) bytes, or end.
const uint8_t* scan_bytes(const uint8_t* p, const uint8_t* end, const uint8_t* bytes, int count) {
  if (count == 1) {
    const void* found = std::memchr(p, bytes[0], size_t(end - p));
    return found ? static_cast<const uint8_t*>(found) : end;
  }
  // With two bytes, c repeats b, so the same three compares serve counts 2 and 3.
  __m128i a = _mm_set1_epi8(char(bytes[0])), b = _mm_set1_epi8(char(bytes[1]));
  __m128i c = _mm_set1_epi8(char(bytes[count - 1]));
  for (; end - p >= 16; p += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, a), _mm_cmpeq_epi8(block, b)),
                              _mm_cmpeq_epi8(block, c));
    if (int mask = _mm_movemask_epi8(eq)) return p + std::countr_zero(unsigned(mask));
  }
  for (; p < end; p++)
    if (*p == bytes[0] || *p == bytes[1] || *p == bytes[count - 1]) return p;
  return end;
}

int32_t folded_bytes_forward(const Units& hay, int32_t from, int64_t last, const uint32_t* needle,
                             int32_t n, Fold fold) {
  const uint32_t* folds = byte_folds.of[int(fold)];
  uint8_t firsts[4];
  int count = 0;
  // The bytes whose fold is the needle's first character: from the table when that fold is below
  // 256, otherwise by testing all 256 folds (a Latin-1 byte whose upper case lies above 0xFF).
  if (needle[0] < 256) {
    count = byte_folds.source_count[int(fold)][needle[0]];
    std::memcpy(firsts, byte_folds.sources[int(fold)][needle[0]], 4);
  } else {
    for (uint32_t b = 0; b < 256 && count < 4; b++)
      if (folds[b] == needle[0]) firsts[count++] = uint8_t(b);
  }
  // No byte folds to the first character, so 1-byte text cannot hold the needle.
  if (count == 0) return -1;
  const uint8_t* end = hay.at + last + 1;   // candidates for the first character
  for (const uint8_t* p = hay.at + from; p < end; p++) {
    // Up to three first bytes are skipped to with scan_bytes; with four, each byte's fold is
    // tested in turn.
    if (count <= 3) {
      p = scan_bytes(p, end, firsts, count);
      if (p == end) return -1;
    } else if (folds[*p] != needle[0]) {
      continue;
    }
    bool rest = true;
    // p is at most last, which leaves room for the needle, so p[k] stays inside the haystack.
    for (int32_t k = 1; k < n && rest; k++) rest = folds[p[k]] == needle[k];
    if (rest) return int32_t(p - hay.at);
  }
  return -1;
}

}  // namespace

// Needs the case tables filled, since the CASE fold calls change_char. Example: under ASCII both
// 'A' and 'a' fold to 65, so sources[ASCII][65] holds 'A' then 'a' and its count is 2.
void init() {
  for (int f = 0; f < 3; f++) {
    for (uint32_t b = 0; b < 256; b++) {
      uint32_t folded = fold_char(b, Fold(f));
      byte_folds.of[f][b] = folded;
      if (folded < 256 && byte_folds.source_count[f][folded] < 4)
        byte_folds.sources[f][folded][byte_folds.source_count[f][folded]++] = uint8_t(b);
    }
  }
}

int order_prefix(const Units& x, const Units& y, int32_t n, Fold fold) {
  if (x.unit == 1 && y.unit == 1) {
    if (fold == Fold::EXACT) {
      // memcmp's sign reduced to -1, 0 or 1; it compares bytes as unsigned, which for 1-byte text
      // is code-point order.
      int r = std::memcmp(x.at, y.at, size_t(n));
      return (r > 0) - (r < 0);
    }
    const uint32_t* folds = byte_folds.of[int(fold)];
    for (int32_t i = 0; i < n; i++) {
      // Equal bytes fold equally, so the table is read only where they differ.
      if (x.at[i] == y.at[i]) continue;
      uint32_t a = folds[x.at[i]], b = folds[y.at[i]];
      if (a != b) return a < b ? -1 : 1;
    }
    return 0;
  }
  // Mixed or wider units: each character is decoded and folded before comparing.
  for (int32_t i = 0; i < n; i++) {
    uint32_t a = fold_char(string::get_char(x.at + size_t(i) * x.unit, x.unit), fold);
    uint32_t b = fold_char(string::get_char(y.at + size_t(i) * y.unit, y.unit), fold);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

int order(const Units& x, const Units& y, Fold fold) {
  if (int r = order_prefix(x, y, std::min(x.length, y.length), fold)) return r;
  // With equal prefixes the shorter text sorts first, so "ab" orders before "abc".
  return (x.length > y.length) - (x.length < y.length);
}

uint64_t leading_key(const Units& text, Fold fold) {
  uint64_t key = 0;
  for (int32_t i = 0; i < 8; i++) {
    uint32_t c = 0;
    if (i < text.length) {
      // Adding 1 keeps a NUL character apart from the 0 that marks past the end; a fold of 0xFF or
      // more does not fit the byte and gives 0. Example: "AB" packs as 0x4243000000000000.
      c = fold_char(string::get_char(text.at + size_t(i) * text.unit, text.unit), fold) + 1;
      if (c > 0xFF) return 0;
    }
    key = key << 8 | c;
  }
  return key;
}

bool same(const Units& x, const Units& y, Fold fold) {
  if (x.length != y.length) return false;
  // Identical bytes in the same width are the same text under any fold, which skips the folding
  // compare.
  if (x.unit == y.unit && std::memcmp(x.at, y.at, size_t(x.length) * x.unit) == 0) return true;
  return order_prefix(x, y, x.length, fold) == 0;
}

void Needle::add_char(uint32_t cp) {
  // Full: the capacity doubles into a new heap array holding the characters so far, copied before
  // spill_ is replaced; move-assigning spill_ frees any previous array.
  if (length_ == capacity_) {
    auto grown = std::make_unique<uint32_t[]>(size_t(capacity_) * 2);
    std::copy(chars(), chars() + length_, grown.get());
    spill_ = std::move(grown);
    capacity_ *= 2;
  }
  uint32_t folded = fold_char(cp, fold_);
  // bytes_ keeps only the low byte; exact 1-byte search reads it only when no character is wide_.
  if (length_ < INLINE) bytes_[length_] = uint8_t(folded);
  // Once set, wide_ stays set for the needle's life.
  wide_ |= folded > 0xFF;
  chars()[length_++] = folded;
}

void Needle::add(const Units& text) {
  for (int32_t i = 0; i < text.length; i++) {
    const uint8_t* at = text.at + size_t(i) * text.unit;
    switch (text.unit) {
      // Each unit goes through add_char, which folds it, so the stored needle is always folded.
      case 1: add_char(load<1>(at)); break;
      case 2: add_char(load<2>(at)); break;
      default: add_char(load<4>(at)); break;
    }
  }
}

namespace {

template <Fold F>
int32_t find_folded(const Units& hay, const Walk& w, const uint32_t* needle, int32_t n) {
  // Any width other than 1 or 2 is read as 4 bytes.
  switch (hay.unit) {
    case 1: return walk_each<1, F>(hay, w, needle, n);
    case 2: return walk_each<2, F>(hay, w, needle, n);
    default: return walk_each<4, F>(hay, w, needle, n);
  }
}

int32_t find_each(const Units& hay, const Walk& w, const uint32_t* needle, int32_t n, Fold fold) {
  switch (fold) {
    case Fold::EXACT: return find_folded<Fold::EXACT>(hay, w, needle, n);
    case Fold::ASCII: return find_folded<Fold::ASCII>(hay, w, needle, n);
    // CASE leaves the switch so that every path returns.
    case Fold::CASE: break;
  }
  return find_folded<Fold::CASE>(hay, w, needle, n);
}

}  // namespace

bool Needle::at(const Units& hay, int32_t pos) const {
  // A forward walk of the single position pos answers pos or -1.
  return length_ > 0 && find_each(hay, Walk{pos, pos}, chars(), length_, fold_) == pos;
}

int32_t Needle::find(const Units& hay, const Walk& w) const {
  int32_t n = length_;
  const uint32_t* needle = chars();
  // These guards also keep room non-negative for the fast paths below.
  if (n == 0 || w.from < 0 || n > hay.length) return -1;
  // The fast loops cover only 1-byte text walked at every position; other widths and /skip steps
  // go one position at a time.
  if (hay.unit != 1 || w.step != 1) return find_each(hay, w, needle, n, fold_);
  int64_t room = last_room(hay, n);
  if (fold_ != Fold::EXACT) {
    if (w.backwards) return find_each(hay, w, needle, n, fold_);
    int64_t last = std::min<int64_t>(w.last, room);
    return w.from > last ? -1 : folded_bytes_forward(hay, w.from, last, needle, n, fold_);
  }
  // A character above 0xFF cannot appear in 1-byte text.
  if (wide_) return -1;
  const uint8_t* bytes = bytes_;
  std::string spilled;
  // bytes_ holds only the first INLINE characters, so a longer needle is narrowed into a temporary
  // copy for this call.
  if (n > INLINE) {
    spilled.assign(needle, needle + n);   // each character fits a byte (not wide_)
    bytes = reinterpret_cast<const uint8_t*>(spilled.data());
  }
  if (w.backwards) {
    // Backwards the start is clamped to room; forwards the end is.
    int64_t from = std::min<int64_t>(w.from, room);
    return from < w.last ? -1 : exact_bytes_backward(hay, from, w.last, bytes, n);
  }
  int64_t last = std::min<int64_t>(w.last, room);
  return w.from > last ? -1 : exact_bytes_forward(hay, w.from, last, bytes, n);
}

bool Needle::only_itself(uint32_t folded, Fold fold) {
  if (fold == Fold::EXACT) return true;
  // Unsigned subtraction wraps anything below 'A', so only the 26 upper-case letters give less
  // than 26: '1' gives a huge value and matches only itself, 'A' gives 0 and does not. The needle
  // is folded, so its lower-case letters arrive as upper case.
  return folded < 0x80 && ascii_upper(folded) - 'A' >= 26u;
}

namespace {

// Every place of one byte in 1-byte text: sixteen places at a time (a short line
// holds several, where a call to find each would cost more than the scan).
void all_bytes_of(const Units& hay, int32_t from, uint8_t byte, std::vector<int32_t>* places) {
  const __m128i wanted = _mm_set1_epi8(char(byte));
  int32_t pos = from;
  for (; hay.length - pos >= 16; pos += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.at + pos));
    // Each set bit is one matching byte; the lowest is taken and cleared.
    for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))); mask;
         mask &= mask - 1)
      places->push_back(pos + std::countr_zero(mask));
  }
  for (; pos < hay.length; pos++)
    if (hay.at[pos] == byte) places->push_back(pos);
}

// Every place of one 2-byte unit in 2-byte text: eight places at a time.
void all_units_of_two(const Units& hay, int32_t from, uint16_t unit, std::vector<int32_t>* places) {
  const __m128i wanted = _mm_set1_epi16(int16_t(unit));
  int32_t pos = from;
  for (; hay.length - pos >= 8; pos += 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.at + size_t(pos) * 2));
    // cmpeq_epi16 sets both bytes of a matching unit, so a match at unit 3 sets bits 6 and 7, and
    // bit / 2 recovers 3.
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted)));
    for (; mask; mask &= mask - 1) {   // two bits a place: the lower one cleared here
      int bit = std::countr_zero(mask);
      places->push_back(pos + bit / 2);
      mask &= mask - 1;
    }
  }
  for (; pos < hay.length; pos++)
    if (load<2>(hay.at + size_t(pos) * 2) == unit) places->push_back(pos);
}

}  // namespace

void Needle::find_all(const Units& hay, int32_t from, std::vector<int32_t>* places) const {
  if (from < 0) return;
  uint32_t c = length_ == 1 ? chars()[0] : 0;
  // A character wider than the haystack's unit cannot occur in it, so nothing is added.
  if (length_ == 1 && only_itself(c, fold_) && hay.unit == 1) {
    if (c <= 0xFF) all_bytes_of(hay, from, uint8_t(c), places);
    return;
  }
  if (length_ == 1 && only_itself(c, fold_) && hay.unit == 2) {
    if (c <= 0xFFFF) all_units_of_two(hay, from, uint16_t(c), places);
    return;
  }
  // Each next search starts past the whole previous match, so matches never overlap: "aa" in
  // "aaaa" gives 0 and 2. The walk's last is the length, which find clamps to room.
  int32_t span = std::max(length_, 1);
  for (int32_t at = from; at < hay.length && (at = find(hay, {at, hay.length})) >= 0; at += span)
    places->push_back(at);
}

}  // namespace zol::text_search
