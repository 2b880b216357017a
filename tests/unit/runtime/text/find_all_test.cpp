// Needle::find_all, which a split and a replace of every match cut at, against the
// forward walk it stands for (find from the start, then from past each place found):
// texts of every width, needles of one character that only matches itself (one pass
// over the text) and of others (letters, whose other case matches; several
// characters, overlapping runs), under each fold, from several starts. And the
// claim the one pass rests on: no character outside ASCII folds to an ASCII
// character that is no letter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/strbuf/strbuf.h"
#include "runtime/text/casefold.h"
#include "runtime/text/search.h"

namespace zol::text_search {
namespace {

std::vector<uint8_t> stored(const std::u32string& text, uint32_t unit) {
  std::vector<uint8_t> bytes(text.size() * unit + 1);
  for (size_t i = 0; i < text.size(); i++) string::put_char(bytes.data() + i * unit, unit, text[i]);
  return bytes;
}

std::vector<int32_t> walked(const Needle& needle, const Units& hay, int32_t from) {
  std::vector<int32_t> places;
  int32_t span = needle.length();
  for (int32_t at = from; (at = needle.find(hay, {at, hay.length})) >= 0; at += span)
    places.push_back(at);
  return places;
}

TEST(NeedleFindAll, AgreesWithTheForwardWalk) {
  const std::u32string texts[] = {
      U"",
      U" ",
      U"alpha beta  gamma\tdelta \n omega",
      U"  leading and trailing  ",
      U"no delimiter here at all, none",
      U"line one\nline two\n\nline four\n",
      U"caf\u00E9 na\u00EFve \u00C9LAN stra\u00DFe STRASSE \u017Fs",
      U"\u20ACuro \u03A9mega na\u00EFve\u2014 and words to pass sixteen units \u2014",
      U"\u2014\u2014 \u2014\n\u20AC\n",
      U"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      U"\U00010400 \U00010428 x \U00010400",
  };
  const std::u32string needles[] = {U" ", U"\n", U"\t", U",", U"a", U"A", U"s", U"\u00E9",
                                    U"\u2014", U"\u20AC", U"\U00010400", U"aa", U"ne", U"  ",
                                    U"\u00DF", U"x"};
  for (const std::u32string& text : texts) {
    uint32_t narrowest = 1;
    for (char32_t c : text) narrowest = std::max(narrowest, c > 0xFFFF ? 4u : c > 0xFF ? 2u : 1u);
    for (uint32_t unit : {1u, 2u, 4u}) {
      if (unit < narrowest) continue;
      std::vector<uint8_t> bytes = stored(text, unit);
      Units hay{bytes.data(), unit, int32_t(text.size())};
      for (Fold fold : {Fold::EXACT, Fold::CASE, Fold::ASCII})
        for (const std::u32string& n : needles)
          for (int32_t from : {0, 1, 5, int32_t(text.size())}) {
            Needle needle(fold);
            for (char32_t c : n) needle.add_char(uint32_t(c));
            std::vector<int32_t> all;
            needle.find_all(hay, from, &all);
            std::vector<int32_t> expected = walked(needle, hay, from);
            EXPECT_EQ(all, expected) << "unit " << unit << " fold " << int(fold) << " needle U+"
                                     << std::hex << uint32_t(n[0]) << std::dec << " from " << from
                                     << " in a text of " << text.size();
          }
    }
  }
  // An empty needle is found nowhere.
  std::vector<uint8_t> bytes = stored(U"abc", 1);
  std::vector<int32_t> none;
  Needle empty(Fold::CASE);
  empty.find_all(Units{bytes.data(), 1, 3}, 0, &none);
  EXPECT_TRUE(none.empty());
}

// Exact search of 1-byte text tests the needle's bytes, kept as it is built: needles
// around the length kept inline (32), one with a character too wide for any byte,
// forwards and backwards, against the text's own search.
TEST(NeedleFind, ExactNeedlesOfEveryLengthInOneByteText) {
  std::u32string text;
  for (int i = 0; text.size() < 200; i++) text += U"word" + std::u32string(1, char32_t('a' + i % 26)) + U" é";
  std::vector<uint8_t> bytes = stored(text, 1);
  Units hay{bytes.data(), 1, int32_t(text.size())};
  for (size_t length : {1u, 2u, 31u, 32u, 33u, 64u})
    for (size_t start : {0u, 7u, 120u}) {
      std::u32string n = text.substr(start, length);
      for (bool wide : {false, true}) {
        if (wide) n.back() = U'€';
        Needle needle(Fold::EXACT);
        for (char32_t c : n) needle.add_char(uint32_t(c));
        size_t first = text.find(n), last = text.rfind(n);
        int32_t forwards = needle.find(hay, {0, hay.length});
        int32_t backwards = needle.find(hay, {hay.length - 1, 0, 1, true});
        EXPECT_EQ(forwards, first == std::u32string::npos ? -1 : int32_t(first)) << length << " " << start;
        EXPECT_EQ(backwards, last == std::u32string::npos ? -1 : int32_t(last)) << length << " " << start;
      }
    }
}

TEST(NeedleFindAll, NoOtherCharacterFoldsToAnAsciiNonLetter) {
  for (uint32_t cp = 0x80; cp <= 0x10FFFF; cp++) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    uint32_t folded = fold_char(cp, Fold::CASE);
    if (Needle::only_itself(folded, Fold::CASE)) ADD_FAILURE() << "U+" << std::hex << cp;
  }
  EXPECT_TRUE(Needle::only_itself(' ', Fold::CASE));
  EXPECT_TRUE(Needle::only_itself('\n', Fold::ASCII));
  EXPECT_FALSE(Needle::only_itself('S', Fold::CASE));
  EXPECT_FALSE(Needle::only_itself(0xE9, Fold::CASE));
  EXPECT_TRUE(Needle::only_itself(0xE9, Fold::EXACT));
}

}  // namespace
}  // namespace zol::text_search
