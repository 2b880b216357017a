// Case mapping: the tables against Python's own mapping of every code point.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "runtime/text/casefold.h"
#include "runtime/core/error.h"
#include "runtime/core/values.h"
#include "support.h"

namespace zol {
namespace {

// One direction of tests/data/case_oracle.txt: code point -> mapping, where
// NOT_COMPARED marks a mapping to several code points.
constexpr uint32_t NOT_COMPARED = 0xFFFFFFFF;
struct Oracle {
  std::map<uint32_t, uint32_t> upper, lower;
};

uint32_t parse_mapping(const std::string& field, uint32_t cp) {
  if (field == "=") return cp;
  if (field == "*") return NOT_COMPARED;
  return uint32_t(std::stoul(field, nullptr, 16));
}

Oracle read_oracle() {
  Oracle oracle;
  std::ifstream in(ZOL_TEST_DATA "/case_oracle.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cp_text, upper, lower;
    fields >> cp_text >> upper >> lower;
    uint32_t cp = uint32_t(std::stoul(cp_text, nullptr, 16));
    oracle.upper[cp] = parse_mapping(upper, cp);
    oracle.lower[cp] = parse_mapping(lower, cp);
  }
  return oracle;
}

void expect_direction(const std::map<uint32_t, uint32_t>& expected, bool upper) {
  int compared = 0;
  for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    auto listed = expected.find(cp);
    uint32_t want = listed == expected.end() ? cp : listed->second;
    if (want == NOT_COMPARED) continue;
    ASSERT_EQ(case_folding::change_char(cp, upper), want) << std::hex << "U+" << cp << (upper ? " upper" : " lower");
    compared++;
  }
  EXPECT_GT(compared, 0x10F000);
}

TEST(CaseFolding, AgreesWithPythonOnEveryOneToOneMapping) {
  Oracle oracle = read_oracle();
  ASSERT_GT(oracle.upper.size(), 2000u) << "oracle file missing or short";
  expect_direction(oracle.upper, true);
  expect_direction(oracle.lower, false);
}

// change_run over 1-byte text, which goes sixteen bytes at a time through blocks
// of ASCII, against change_char a character at a time: every byte in every
// position of a block, blocks mixing ASCII and Latin-1, and the stop before a
// character whose other case needs a wider unit (y with diaeresis, micro sign).
TEST(CaseFolding, RunsOfOneByteTextAgreeWithEachCharacter) {
  std::vector<std::vector<uint8_t>> texts;
  for (uint32_t length : {0u, 1u, 15u, 16u, 17u, 33u, 64u}) {
    std::vector<uint8_t> ascii, mixed;
    for (uint32_t i = 0; i < length; i++) {
      ascii.push_back(uint8_t(' ' + (i * 37) % 95));
      mixed.push_back(uint8_t(i % 5 == 4 ? 0xC0 + i % 0x3E : '@' + i % 60));
    }
    texts.push_back(ascii);
    texts.push_back(mixed);
  }
  for (uint32_t b = 0; b < 256; b++) {   // each byte alone among ASCII letters
    std::vector<uint8_t> text(40, 'q');
    text[(b * 7) % 40] = uint8_t(b);
    texts.push_back(text);
  }
  for (const std::vector<uint8_t>& text : texts)
    for (bool upper : {true, false}) {
      std::vector<uint8_t> expected = text;
      uint32_t expected_stop = uint32_t(text.size());
      for (uint32_t i = 0; i < text.size(); i++) {
        uint32_t mapped = case_folding::change_char(text[i], upper);
        if (mapped > 0xFF) {
          expected_stop = i;
          break;
        }
        expected[i] = uint8_t(mapped);
      }
      std::vector<uint8_t> changed = text;
      uint32_t stop = case_folding::change_run(changed.data(), 1, uint32_t(changed.size()), upper);
      EXPECT_EQ(stop, expected_stop) << (upper ? "upper " : "lower ") << text.size();
      // What lies before the stop is changed; the rest may be changed or not yet.
      EXPECT_TRUE(std::equal(changed.begin(), changed.begin() + stop, expected.begin()))
          << (upper ? "upper " : "lower ") << text.size();
    }
}

TEST(CaseFolding, SupplementaryPlanesAndOtherCase) {
  EXPECT_EQ(case_folding::change_char(0x10428, true), 0x10400u);
  EXPECT_EQ(case_folding::change_char(0x10400, false), 0x10428u);
  EXPECT_EQ(case_folding::change_char(0x1E922, true), 0x1E900u);
  EXPECT_EQ(case_folding::change_char(0x1F600, true), 0x1F600u);
  EXPECT_EQ(case_folding::to_upper_char(0x1E943), 0x1E921u);
  EXPECT_EQ(case_folding::other_case('a'), uint32_t('A'));
  EXPECT_EQ(case_folding::other_case('A'), uint32_t('a'));
  EXPECT_EQ(case_folding::other_case('1'), uint32_t('1'));
  EXPECT_EQ(case_folding::change_char(0xDF, true), 0x53u) << "sharp s upper-cases to S";
  EXPECT_EQ(case_folding::change_char(0x53, false), 0x73u) << "and S still lower-cases to s";
}

}  // namespace
}  // namespace zol
