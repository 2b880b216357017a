// binary!: its literals and molded text, conversions, the editing and bitwise
// actions, and poke's byte checks, as Zol source with the expected molded result.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/lexer/load.h"
#include "runtime/core/error.h"
#include "support.h"

namespace zol {
namespace {

// Builds the text a failed evaluation produces for the error id, so a check table can list an
// expected error in the same column as an expected molded value.
std::string error(err::Id id) { return test::eval_error_text(id); }

// The molded text of n bytes 0x30, 0x31, ... as mold writes a long binary: the
// digits on lines of 32 bytes indented one level, the brace on a line of its own.
std::string long_mold(int n) {
  // The outer braces are the braced string form that the expected text of a long mold takes, as
  // the flat 40-byte case and the 30-byte case below also show.
  std::string mold = "{#{\n    ";
  for (int i = 0; i < n; i++) {
    static const char hex[] = "0123456789ABCDEF";
    // Repeats the ASCII digits 0x30 to 0x39, the same bytes that to binary! makes from
    // digits_text(n).
    int byte = 0x30 + i % 10;
    mold += hex[byte >> 4];
    mold += hex[byte & 15];
    // After every 32nd byte the line ends: the next line is indented if bytes remain, otherwise
    // only a newline is added, so n = 64 ends "...\n" with no empty indented line.
    if ((i + 1) % 32 == 0) mold += i + 1 < n ? "\n    " : "\n";
  }
  // A short last line still needs its newline: n = 33 gives 32 bytes, "\n    ", one byte, and then
  // this "\n". When n is a multiple of 32, the loop has already written it.
  if (n % 32 != 0) mold += "\n";
  return mold + "}}";
}

// Gives n characters cycling through '0'..'9'; converting them with to binary! yields the bytes
// long_mold writes.
std::string digits_text(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += char('0' + i % 10);
  return text;
}

// Covers bases 2, 16, 64 (with and without padding) and 58, a comment inside a literal, and
// lowercase hex, which is molded in uppercase.
TEST(Binary, LiteralsInEveryBase) {
  test::check({
      {"#{}", "#{}"},
      {"#{0a ff}", "#{0AFF}"},
      {"#{61 ; a comment\n 62}", "#{6162}"},
      {"2#{01100001 01100010}", "#{6162}"},
      {"16#{6162}", "#{6162}"},
      {"64#{YWJj}", "#{616263}"},
      {"64#{YW==}", "#{61}"},
      {"58#{112}", "#{000001}"},
      {"type? #{01}", "binary!"},
  });
}

// A literal whose text does not decode in its base is an invalid binary!.
TEST(Binary, InvalidLiteralsAreSyntaxErrors) {
  // Covers non-hex and non-ASCII characters, a base-2 group too short to fill a byte, bad base-64
  // padding, and bases that are unsupported, negative or too large for an integer.
  for (std::string src : {"#{0G}", "#{\xC3\xA9}", "2#{0101}", "3#{01}", "64#{Y=}", "99#{00}",
                          "-16#{00}", "-214748364800000#{00}"}) {
    // Loading goes through the raw UTF-8 entry with an explicit length, so the bytes of each
    // source reach the lexer unchanged.
    Cell out;
    EXPECT_EQ(test::raised([&] {
                lexer::load_utf8(reinterpret_cast<const uint8_t*>(src.data()),
                                 uint32_t(src.size()), &out);
              }),
              test::error_name(err::syntax::INVALID))
        << src;
    // The second argument of the last raised error names the datatype whose literal failed.
    EXPECT_EQ(test::mold(error::last_args[1]), "binary!") << src;
  }
}

// mold and form give the same text for a short binary, and mold/flat keeps even 40 bytes on one
// line; the sizes 31, 32, 33, 64 and 70 fall on both sides of the 32-byte line limit.
TEST(Binary, MoldBreaksLongBinariesIntoLines) {
  test::check({
      {"mold #{0102}", "\"#{0102}\""},
      {"form #{0102}", "\"#{0102}\""},
  });
  std::string flat = "mold/flat to binary! \"" + digits_text(40) + "\"";
  std::string flat_digits;
  // Each digit character is byte 0x3d for its digit d, so its hex text is "3" followed by the
  // digit.
  for (int i = 0; i < 40; i++) flat_digits += "3" + std::to_string(i % 10);
  test::check({{flat.c_str(), "{#{" + flat_digits + "}}"}});
  for (int n : {31, 32, 33, 64, 70}) {
    std::string src = "mold to binary! \"" + digits_text(n) + "\"";
    test::check({{src.c_str(), long_mold(n)}});
  }
  // At 30 bytes the binary still fits on one line, with no line breaks.
  test::check({{"mold to binary! \"012345678901234567890123456789\"",
                "{#{303132333435363738393031323334353637383930313233343536373839}}"}});
}

// From these cases: integers become four big-endian bytes (-1 gives FFFFFFFF), decimals and
// percents eight bytes of their double value, chars and strings UTF-8 from the current position,
// and each block element adds its own bytes: an integer adds one byte and 2.5 adds its text "2.5".
// to binary! of a binary gives a new series, not the same one.
TEST(Binary, ConversionsToBinary) {
  test::check({
      {"to binary! 1", "#{00000001}"},
      {"to binary! 1.2.255", "#{0102FF}"},
      {"to binary! [1.2.3 #{04}]", "#{01020304}"},
      {"to binary! -1", "#{FFFFFFFF}"},
      {"to binary! 1.5", "#{3FF8000000000000}"},
      {"to binary! 50%", "#{3FE0000000000000}"},
      {"to binary! #\"a\"", "#{61}"},
      {"to binary! #\"^(e9)\"", "#{C3A9}"},
      {"to binary! \"a^(e9)^(20ac)\"", "#{61C3A9E282AC}"},
      {"to binary! next \"abc\"", "#{6263}"},
      {"to binary! %a.txt", "#{612E747874}"},
      {"to binary! #6162", "#{6162}"},
      {"to binary! [1 \"a\" #\"b\" #{02} 2.5]", "#{01616202322E35}"},
      {"to binary! #{0102}", "#{0102}"},
      {"x: #{0102} same? x to binary! x", "false"},
      {"make binary! 10", "#{}"},
      {"make binary! \"a\"", "#{61}"},
      {"to binary! none", error(err::script::BAD_TO_ARG)},
      {"to binary! #6G", error(err::script::INVALID_ARG)},
      {"to string! #{61C3A9}", "\"a\xC3\xA9\""},
  });
}

// An appended integer is stored as one byte: 255 stays FF and -1 becomes FF, while 256, -129 and
// decimals are rejected. insert #{01} 2 gives #{0201} and returns the position after the inserted
// byte, so it shows #{01}. The last two growth cases append to a full 16-byte buffer and grow a
// one-byte buffer twenty times.
TEST(Binary, AppendInsertAndChangeWriteBytes) {
  test::check({
      {"append #{01} 255", "#{01FF}"},
      {"append #{01} 10.20.30", "#{010A141E}"},
      {"append #{01} -1", "#{01FF}"},
      {"append #{01} #\"^(e9)\"", "#{01C3A9}"},
      {"append #{01} [2 #\"a\" \"bc\" #{03}]", "#{010261626303}"},
      {"append/part #{} \"abc\" 2", "#{6162}"},
      {"append/dup #{} #{0102} 3", "#{010201020102}"},
      {"head insert next #{0104} #{0203}", "#{01020304}"},
      {"insert #{01} 2", "#{01}"},
      {"head change next #{010203} #{FFFF}", "#{01FFFF}"},
      {"head change/part #{010203} #{FF} 2", "#{FF03}"},
      {"x: #{0102} append x x", "#{01020102}"},
      // Growing a full buffer keeps its bytes.
      {"append copy #{000102030405060708090A0B0C0D0E0F} #{AA}",
       "#{000102030405060708090A0B0C0D0E0FAA}"},
      {"x: make binary! 1 loop 20 [append x #{AB}] x",
       "#{ABABABABABABABABABABABABABABABABABABABAB}"},
      {"append #{} 256", error(err::script::OUT_OF_RANGE)},
      {"append #{} -129", error(err::script::OUT_OF_RANGE)},
      {"append #{} 1.5", error(err::script::INVALID_ARG)},
  });
}

// Integers are searched and picked as single bytes. Ordering compares byte by byte, and a prefix
// sorts before a longer series, so #{01} < #{0100}. A binary never equals a string with the same
// bytes.
TEST(Binary, InheritedSeriesActionsSeeBytes) {
  test::check({
      {"length? #{010203}", "3"},
      {"find #{010203} #{0203}", "#{0203}"},
      {"find #{410203} #{61}", "none"},
      {"find #{010203} 3", "#{03}"},
      {"select #{010203} 2", "3"},
      {"pick #{01FF} 2", "255"},
      {"pick next #{0102} 1", "2"},
      {"copy/part next #{010203} 1", "#{02}"},
      {"take/last #{0102}", "2"},
      {"reverse #{010203}", "#{030201}"},
      {"sort #{030102}", "#{010203}"},
      {"remove #{0102}", "#{02}"},
      {"#{01} = #{01}", "true"},
      {"#{01} = #{0102}", "false"},
      {"#{01} < #{02}", "true"},
      {"#{01} < #{0100}", "true"},
      {"#{61} = \"a\"", "false"},
  });
}

// Text and characters looked for among bytes ignore the case of ASCII letters
// unless /case; bytes (a binary! or an integer!) match exactly, as in parse.
TEST(Binary, SearchesIgnoreAsciiCaseOfText) {
  // The second check uses find/match on each needle, turns the result into a logic!, and compares
  // it with parse of the same needle followed by to end. Every comparison must be true, so the two
  // agree for text, chars and bytes alike.
  test::check({
      {"find #{414243} \"b\"", "#{4243}"},
      {"find #{616263} \"BC\"", "#{6263}"},
      {"find #{414243} #\"c\"", "#{43}"},
      {"find #{414243} 'b", "#{4243}"},
      {"find/case #{414243} \"b\"", "none"},
      {"find/case #{414243} #\"b\"", "none"},
      {"find/case #{414243} \"B\"", "#{4243}"},
      {"find #{414243} #{62}", "none"},
      {"find #{414243} 98", "none"},
      {"find/tail #{414243} \"ab\"", "#{43}"},
      {"find/match #{414243} \"ab\"", "#{414243}"},
      {"find/last #{61416141} \"a\"", "#{41}"},
      {"select #{414243} \"a\"", "66"},
      {"select/case #{414243} \"a\"", "none"},
      // Only ASCII letters have a case: [ and { differ by the same bit.
      {"find #{5B} \"{\"", "none"},
      {"find #{C9} \"\u00e9\"", "none"},
      {"replace/all #{41614161} \"a\" \"-\"", "#{2D2D2D2D}"},
      {"replace/all/case #{41614161} \"a\" \"-\"", "#{412D412D}"},
  });
  // find agrees with parse on what matches at the head.
  test::check({
      {"collect [foreach needle [\"abc\" \"ABC\" \"aB\" #\"a\" #{616263} #{414243} \"abd\"] [\n"
       "    keep (to logic! find/match #{414243} needle) = parse #{414243} [needle to end]\n"
       "]]",
       "[true true true true true true true]"},
  });
}

// Path set and poke accept integers 0..255 and chars below 256. 256, -1 and the char ^(100) are
// out of range, and strings and decimals are invalid arguments.
TEST(Binary, PokeAndPathSetStoreOnlyBytes) {
  test::check({
      {"x: #{0102} x/1: 255 x", "#{FF02}"},
      {"x: #{0102} x/2: #\"a\" x", "#{0161}"},
      {"x: #{0102} poke x 1 0 x", "#{0002}"},
      {"x: #{0102} x/1: 256", error(err::script::OUT_OF_RANGE)},
      {"x: #{0102} poke x 1 -1", error(err::script::OUT_OF_RANGE)},
      {"x: #{0102} poke x 1 #\"^(100)\"", error(err::script::OUT_OF_RANGE)},
      {"x: #{0102} poke x 1 \"a\"", error(err::script::INVALID_ARG)},
      {"x: #{0102} x/1: 1.0", error(err::script::INVALID_ARG)},
  });
}

// The result is as long as the longer argument, and bytes missing from the shorter one act as
// zero: and~ #{FF00} #{0F} gives FF&0F = 0F, then 00&0 = 00, so #{0F00}. complement flips every
// byte, and an empty binary stays empty.
TEST(Binary, BitwiseActionsOnUnequalLengths) {
  test::check({
      {"and~ #{FF00} #{0F}", "#{0F00}"},
      {"or~ #{FF00} #{0F}", "#{FF00}"},
      {"xor~ #{FF00} #{0F0F}", "#{F00F}"},
      {"and~ #{0F} #{FF00}", "#{0F00}"},
      {"or~ #{0F} #{F0F0}", "#{FFF0}"},
      {"xor~ #{} #{01}", "#{01}"},
      {"complement #{00FF5A}", "#{FF00A5}"},
      {"complement #{}", "#{}"},
      {"and~ #{FF} 1", error(err::script::INVALID_ARG)},
  });
}

// Plain trim drops zero bytes at both ends, and /head and /tail drop them at one end only. /all
// and /with remove matching bytes everywhere; /with takes the byte to remove as a binary or an
// integer. Trimming from next leaves the byte before the position in place.
TEST(Binary, TrimRemovesZeroBytes) {
  test::check({
      {"trim #{0000610000}", "#{61}"},
      {"trim/head #{000100}", "#{0100}"},
      {"trim/tail #{000100}", "#{0001}"},
      {"trim/all #{00010002}", "#{0102}"},
      {"trim/with #{0102030201} #{02}", "#{010301}"},
      {"trim/with #{0102030201} 1", "#{020302}"},
      {"head trim next #{00000100}", "#{0001}"},
      {"trim #{0000}", "#{}"},
      {"trim/lines #{00}", error(err::internal::NOT_DONE)},
  });
}

}  // namespace
}  // namespace zol
