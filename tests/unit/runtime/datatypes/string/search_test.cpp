// find on text and bytes against a reference search: random texts of every width,
// letters in both cases, characters whose upper case lies outside their width
// (sharp s, long s, y with diaeresis, micro sign, Deseret letters), and random
// refinements. The reference walks the same positions one character at a time,
// comparing upper cases straight from the case tables, as the search did before
// it had loops of its own per width.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "support.h"
#include "runtime/core/action_types.h"
#include "runtime/core/actions.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/binary/binary.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/text/casefold.h"

namespace zol {
namespace {

// Characters by the width that holds them: the texts of a width draw from its
// own list and the narrower ones.
const std::u32string BYTE_CHARS = U"aAbBsSiIkK \u00DF\u00FF\u00B5\u00E9\u00C9";
const std::u32string WIDE_CHARS = U"\u017F\u0178\u039C\u03BC\u0131\u212A";
const std::u32string FOUR_CHARS = U"\U00010400\U00010428";

uint32_t reference_fold(uint32_t cp, bool exact) {
  return exact ? cp : case_folding::change_char(cp, true);
}

// The position the reference finds, or -1; raises where find would.
int32_t reference_find(const Cell& hay, const Cell& needle, const FindOptions& how) {
  std::u32string h = test::chars([&] {
    Cell whole = hay;
    series_cell::set_head(&whole, 0);
    return whole;
  }());
  std::u32string n = needle.is(T_CHAR) || needle.is(T_INTEGER) ? std::u32string(1, char32_t(needle.w2))
                                                               : test::chars(needle);
  bool exact = how.case_ || hay.is(T_BINARY);
  series::Walk w;
  if (!series::plan_search(&hay, how.part, how.skip, how.last, how.reverse, int32_t(n.size()), true,
                           &w))
    return -1;
  return series::walk_search(w, how.match, [&](int32_t pos) {
    if (pos + n.size() > h.size()) return false;
    for (size_t k = 0; k < n.size(); k++)
      if (reference_fold(h[pos + k], exact) != reference_fold(n[k], exact)) return false;
    return true;
  });
}

std::u32string random_text(std::mt19937& rng, uint32_t unit, size_t length) {
  std::u32string pool = BYTE_CHARS;
  if (unit >= 2) pool += WIDE_CHARS;
  if (unit == 4) pool += FOUR_CHARS;
  std::u32string t;
  for (size_t i = 0; i < length; i++) t += pool[rng() % pool.size()];
  return t;
}

// A needle: mostly a piece of the text with its letters' case flipped at random,
// so that most searches find something; sometimes random characters.
std::u32string random_needle(std::mt19937& rng, const std::u32string& text, uint32_t unit) {
  size_t length = 1 + rng() % 4;
  if (rng() % 4 == 0 || text.size() < length) return random_text(rng, unit, length);
  std::u32string piece = text.substr(rng() % (text.size() - length + 1), length);
  for (char32_t& c : piece)
    if (rng() % 2) c = char32_t(case_folding::other_case(uint32_t(c)));
  return piece;
}

Cell bytes_of(const std::u32string& units) {
  std::string bytes(units.begin(), units.end());
  Cell b;
  binary::load(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), &b);
  return b;
}

std::string outcome(const Cell& hay, const Cell& needle, const FindOptions& how, bool reference) {
  std::string answer;
  std::string raised = test::raised([&] {
    if (reference) {
      answer = std::to_string(reference_find(hay, needle, how));
      return;
    }
    Cell work = hay;
    Cell value = needle;
    Cell* found = actions::find_typed(&work, &value, how);
    answer = found->is(T_NONE) ? "-1" : std::to_string(series_cell::head(found));
  });
  return raised.empty() ? answer : "error " + raised;
}

// Random refinements; a hay and its needle are searched under several of them,
// since making texts is what the collector's stress mode makes slow.
FindOptions random_options(std::mt19937& rng, const Cell* part, const Cell* skip) {
  FindOptions how;
  how.case_ = rng() % 2;
  how.last = rng() % 4 == 0;
  how.reverse = !how.last && rng() % 4 == 0;
  how.match = rng() % 6 == 0;
  how.tail = rng() % 4 == 0;
  if (rng() % 4 == 0) how.part = part;
  if (rng() % 5 == 0) how.skip = skip;
  return how;
}

TEST(StringSearch, AgreesWithReferenceInEveryWidth) {
  std::mt19937 rng(68);
  for (int round = 0; round < 2500; round++) {
    uint32_t unit = std::array<uint32_t, 3>{1, 2, 4}[round % 3];
    std::u32string text = random_text(rng, unit, 1 + rng() % 80);
    Cell hay = test::text_of_unit(text, unit);
    std::u32string n = random_needle(rng, text, unit);
    Cell needle = n.size() == 1 && rng() % 3 == 0 ? Cell{T_CHAR, 0, uint32_t(n[0]), 0}
                                                   : test::text_of_unit(n, unit);
    for (int variant = 0; variant < 6; variant++) {
      series_cell::set_head(&hay, int32_t(rng() % (text.size() + 1)));
      Cell part = values::integer(int32_t(rng() % 12) - 3);
      Cell skip = values::integer(1 + int32_t(rng() % 3));
      FindOptions how = random_options(rng, &part, &skip);
      std::string expected = outcome(hay, needle, how, true);
      if (expected != "-1" && !expected.starts_with("error") && how.tail)
        expected = std::to_string(std::stoi(expected) + int32_t(n.size()));
      ASSERT_EQ(outcome(hay, needle, how, false), expected)
          << "round " << round << " unit " << unit << " head " << series_cell::head(&hay)
          << " case " << how.case_ << " last " << how.last << " reverse " << how.reverse
          << " match " << how.match << " part " << (how.part ? cell::get_int(&part) : 99)
          << " skip " << (how.skip ? cell::get_int(&skip) : 0);
    }
  }
}

TEST(StringSearch, BytesAgreeWithReference) {
  std::mt19937 rng(69);
  for (int round = 0; round < 1000; round++) {
    std::u32string bytes;
    for (size_t i = 1 + rng() % 80; i > 0; i--) bytes += char32_t("aAbB\xC9\xE9\x00\xFF"[rng() % 8] & 0xFF);
    Cell hay = bytes_of(bytes);
    std::u32string n = random_needle(rng, bytes, 1);
    Cell needle = bytes_of(n);
    if (n.size() == 1 && rng() % 2) needle = values::integer(int32_t(n[0]));
    for (int variant = 0; variant < 6; variant++) {
      series_cell::set_head(&hay, int32_t(rng() % (bytes.size() + 1)));
      FindOptions how;
      how.last = rng() % 4 == 0;
      how.reverse = !how.last && rng() % 4 == 0;
      how.match = rng() % 6 == 0;
      ASSERT_EQ(outcome(hay, needle, how, false), outcome(hay, needle, how, true))
          << "round " << round << " last " << how.last << " reverse " << how.reverse
          << " match " << how.match;
    }
  }
}

}  // namespace
}  // namespace zol
