// Recoding text between units: widen_units, narrow_units and narrowest_unit, whose
// commonest runs go sixteen characters at a time, checked against the character at
// a time copy (get_char / put_char) over lengths around the block sizes, over
// characters at the edges of each width, and in place, where a wider copy starts
// where its source does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/strbuf/strbuf.h"

namespace zol::string {
namespace {

// n characters of `unit`, drawn from `pool` in turn (each fits the unit).
std::vector<uint8_t> units_of(const std::vector<uint32_t>& pool, uint32_t unit, uint32_t n) {
  std::vector<uint8_t> out(size_t(n) * unit + 1, 0xEE);   // one byte past the end, to be kept
  for (uint32_t i = 0; i < n; i++)
    put_char(out.data() + size_t(i) * unit, unit, pool[(i * 7 + 3) % pool.size()]);
  return out;
}

std::vector<uint8_t> recoded_one_at_a_time(const std::vector<uint8_t>& src, uint32_t from,
                                           uint32_t to, uint32_t n) {
  std::vector<uint8_t> out(size_t(n) * to + 1, 0xEE);
  for (uint32_t i = 0; i < n; i++)
    put_char(out.data() + size_t(i) * to, to, get_char(src.data() + size_t(i) * from, from));
  return out;
}

const uint32_t LENGTHS[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 100};

struct Pool {
  const char* name;
  std::vector<uint32_t> chars;
  uint32_t narrowest;   // the unit that holds every one of them
};

const Pool POOLS[] = {
    {"ASCII", {'a', 'Z', ' ', '\t', 0x7F, 0}, 1},
    {"Latin-1", {'a', 0x80, 0xE9, 0xFF, 0}, 1},
    {"one wide character", {'a', 'b', 'c', 0x20AC}, 2},
    {"basic plane edges", {0x100, 0xFFFF, 0x1FF, 0x8000}, 2},
    {"beyond it", {'a', 0x10000, 0x10FFFF}, 4},
};

TEST(TextUnits, WideningMatchesTheCopyOneAtATime) {
  const uint32_t widenings[][2] = {{1, 2}, {1, 4}, {2, 4}, {1, 1}, {2, 2}};
  for (const Pool& pool : POOLS)
    for (auto [from, to] : widenings) {
      if (pool.narrowest > from) continue;
      for (uint32_t n : LENGTHS) {
        SCOPED_TRACE(::testing::Message() << pool.name << " " << from << "->" << to << " n=" << n);
        std::vector<uint8_t> src = units_of(pool.chars, from, n);
        std::vector<uint8_t> expected = recoded_one_at_a_time(src, from, to, n);
        std::vector<uint8_t> apart(size_t(n) * to + 1, 0xEE);
        widen_units(apart.data(), to, src.data(), from, n);
        EXPECT_EQ(apart, expected);
        // In place: the wider copy over its own source, as a buffer widens.
        std::vector<uint8_t> in_place(size_t(n) * to + 1, 0xEE);
        std::copy(src.begin(), src.end() - 1, in_place.begin());
        widen_units(in_place.data(), to, in_place.data(), from, n);
        EXPECT_EQ(in_place, expected);
      }
    }
}

TEST(TextUnits, NarrowingAndTheNarrowestUnitMatchTheCopyOneAtATime) {
  const uint32_t narrowings[][2] = {{2, 1}, {4, 1}, {4, 2}};
  for (const Pool& pool : POOLS)
    for (auto [from, to] : narrowings)
      for (uint32_t n : LENGTHS) {
        if (pool.narrowest > from) continue;
        SCOPED_TRACE(::testing::Message() << pool.name << " " << from << "->" << to << " n=" << n);
        std::vector<uint8_t> src = units_of(pool.chars, from, n);
        uint32_t narrowest = n == 0 ? 1 : std::min(pool.narrowest, from);
        // Every character of the pool lies among the first n once n reaches its size.
        if (n >= pool.chars.size()) EXPECT_EQ(narrowest_unit(src.data(), from, n), narrowest);
        EXPECT_LE(narrowest_unit(src.data(), from, n), narrowest);
        if (pool.narrowest > to) continue;
        std::vector<uint8_t> narrowed(size_t(n) * to + 1, 0xEE);
        narrow_units(narrowed.data(), to, src.data(), from, n);
        EXPECT_EQ(narrowed, recoded_one_at_a_time(src, from, to, n));
      }
}

// A wide character in any position of a run of narrow ones is found, at every
// offset of the 8-unit blocks and in the tail after them.
TEST(TextUnits, TheNarrowestUnitSeesAWideCharacterAnywhere) {
  for (uint32_t n : {1u, 8u, 9u, 23u, 64u})
    for (uint32_t at = 0; at < n; at++)
      for (uint32_t wide : {0x100u, 0xFFFFu, 0x10000u}) {
        uint32_t unit = wide > 0xFFFF ? 4 : 2;
        std::vector<uint8_t> src = units_of({'x'}, unit, n);
        put_char(src.data() + size_t(at) * unit, unit, wide);
        EXPECT_EQ(narrowest_unit(src.data(), unit, n), unit) << n << " " << at << " " << wide;
      }
  std::vector<uint8_t> latin = units_of({0xFF, 'a'}, 2, 40);
  EXPECT_EQ(narrowest_unit(latin.data(), 2, 40), 1u);
}

}  // namespace
}  // namespace zol::string
