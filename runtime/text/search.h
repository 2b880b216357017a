// The one search engine for text and bytes: find, select, replace and parse's
// thru and to all look for a needle in a run of units through it.
//
// A needle is a run of code points, kept already folded the way the search
// compares them. The haystack is read in place in its own width (1, 2 or 4 bytes a
// character). The common walk (every position, forwards or backwards) has loops of
// its own per width: exact search of 1-byte text tests 16 places at a time with SSE2
// (the needle's first and last bytes) and searches backwards with memrchr;
// folded search of 1-byte text reads each byte's fold from a table of 256 and
// skips with SSE2 to the bytes whose fold is the needle's first; 2- and 4-byte text
// fold ASCII inline and call the full case mapping only for other characters.
// Any other walk (a /skip step) tries its positions one by one with the same
// comparison.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/text/casefold.h"

namespace zol::text_search {

// Fills the byte tables of folded search; start-up calls it once, after the case
// tables are filled.
void init();

// How two characters compare: as they are, by their upper case (the fold of
// case-insensitive text comparison), or with only the ASCII letters folded (bytes
// compared without case).
enum class Fold : uint8_t { EXACT, CASE, ASCII };

inline uint32_t ascii_upper(uint32_t cp) { return cp - 'a' < 26u ? cp - 32 : cp; }

// A character as the fold sees it.
inline uint32_t fold_char(uint32_t cp, Fold fold) {
  switch (fold) {
    case Fold::EXACT: return cp;
    case Fold::ASCII: return ascii_upper(cp);
    case Fold::CASE: break;
  }
  return cp < 0x80 ? ascii_upper(cp) : case_folding::change_char(cp, true);
}

// Characters read in place: `length` of them, `unit` bytes each, little-endian.
struct Units {
  const uint8_t* at;
  uint32_t unit;
  int32_t length;
};

// The positions to try: from `from`, `step` apart, up to `last` (down to it when
// backwards), all inclusive. Positions where the needle would run past the
// haystack's end are never tried.
struct Walk {
  int32_t from;
  int32_t last;
  int32_t step = 1;
  bool backwards = false;
};

// The order of the first n characters of two texts (each holding at least n) under
// the fold: -1, 0 or 1, by code point.
int order_prefix(const Units& x, const Units& y, int32_t n, Fold fold);
// Whole texts: their first min(lengths) characters, then the shorter first.
int order(const Units& x, const Units& y, Fold fold);
// The first 8 characters under the fold, packed so that two keys compared as
// integers order their texts as those characters do (a text that ends first sorts
// first): each character's fold + 1 in a byte, 0 past the end. 0 when a fold does
// not fit (or the text is empty): such a key orders nothing.
uint64_t leading_key(const Units& text, Fold fold);
// The same text under the fold (equal bytes first, the common answer of lookups).
bool same(const Units& x, const Units& y, Fold fold);

class Needle {
 public:
  explicit Needle(Fold fold) : fold_(fold) {}
  Needle(const Needle&) = delete;
  Needle& operator=(const Needle&) = delete;

  // Appends characters to the needle.
  void add(const Units& text);
  void add_char(uint32_t cp);

  int32_t length() const { return length_; }
  Fold fold() const { return fold_; }

  // The first position of the walk where the needle lies in the haystack, or -1.
  // An empty needle is found nowhere.
  int32_t find(const Units& hay, const Walk& walk) const;
  // The needle lies at `pos` (which leaves room for it).
  bool at(const Units& hay, int32_t pos) const;
  // Every place from `from` on where the needle lies and none it overlaps before
  // it, in order (the finds of a forward walk that goes on past each one): what a
  // split or a replace of every match cuts at. One pass over the haystack when the
  // needle is one character that only itself matches.
  void find_all(const Units& hay, int32_t from, std::vector<int32_t>* places) const;
  // The character only matches itself under the fold: any character under EXACT,
  // and under the others an ASCII character that is no letter (no other code point
  // folds to one).
  static bool only_itself(uint32_t folded, Fold fold);

 private:
  static constexpr int32_t INLINE = 32;
  uint32_t* chars() { return spill_ ? spill_.get() : inline_; }
  const uint32_t* chars() const { return spill_ ? spill_.get() : inline_; }

  Fold fold_;
  bool wide_ = false;   // a character above 0xFF: no exact match in 1-byte text
  int32_t length_ = 0;
  int32_t capacity_ = INLINE;
  uint32_t inline_[INLINE];
  // The first INLINE characters as bytes, for exact search of 1-byte text, which
  // tests the bytes themselves: kept as they are added rather than made at each find.
  uint8_t bytes_[INLINE];
  std::unique_ptr<uint32_t[]> spill_;
};

}  // namespace zol::text_search
