// String storage: widening thresholds, the buffer editors, joining, range swaps,
// the accessors, loading, the hex formatters and the change of case in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "runtime/core/stack.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/core/error.h"
#include "runtime/text/casefold.h"
#include "runtime/core/values.h"
#include "support.h"

namespace zol {
namespace {

using test::chars;
using test::text;
using test::text_of_unit;

// Four adapters give each editor one signature, so the table below can drive them all.
SeriesBuffer* append(SeriesBuffer* b, uint32_t cp) { return string::append_char(b, cp); }
SeriesBuffer* set_first(SeriesBuffer* b, uint32_t cp) { return string::set_char_at(b, 0, cp); }
SeriesBuffer* insert_second(SeriesBuffer* b, uint32_t cp) { return string::insert_char(b, 1, cp); }
SeriesBuffer* poke_last(SeriesBuffer* b, uint32_t cp) {
  // The last character starts one unit before the tail, whatever the unit is.
  return string::poke_char(b, b->tail_ptr() - b->unit(), cp);
}

// Append widens at 0x80: é moves unit-1 text to unit 2. Set, insert and poke keep unit 1 up to
// 0xFF and widen only from 0x100. No editor narrows, so a poke of 'c' into unit-4 text stays at 4.
TEST(StringUnits, WideningThresholdsOfEachEditor) {
  struct Case {
    const char* what;
    SeriesBuffer* (*edit)(SeriesBuffer*, uint32_t);
    std::u32string before;
    uint32_t before_unit;
    uint32_t cp;
    std::u32string after;
    uint32_t unit;
  };
  const Case cases[] = {
      {"append e-acute", append, U"", 1, 0xE9, U"\u00E9", 2},
      {"append ASCII", append, U"ab", 1, 'c', U"abc", 1},
      {"append beyond the basic plane", append, U"ab", 1, 0x1F600, U"ab\U0001F600", 4},
      {"append to UCS-2", append, U"\u20AC", 2, 0x10400, U"\u20AC\U00010400", 4},
      {"set e-acute", set_first, U"ab", 1, 0xE9, U"\u00E9b", 1},
      {"set above Latin-1", set_first, U"ab", 1, 0x100, U"\u0100b", 2},
      {"insert e-acute", insert_second, U"ab", 1, 0xE9, U"a\u00E9b", 1},
      {"insert euro", insert_second, U"ab", 1, 0x20AC, U"a\u20ACb", 2},
      {"insert into UCS-2", insert_second, U"a\u20AC", 2, 0x1F600, U"a\U0001F600\u20AC", 4},
      {"poke y-diaeresis", poke_last, U"ab", 1, 0xFF, U"a\u00FF", 1},
      {"poke its upper case", poke_last, U"ab", 1, 0x178, U"a\u0178", 2},
      {"poke keeps a wider unit", poke_last, U"\U0001F600b", 4, 'c', U"\U0001F600c", 4},
  };
  for (const Case& c : cases) {
    Cell s = text_of_unit(c.before, c.before_unit);
    SeriesBuffer* b = c.edit(test::buffer(s), c.cp);
    // Each editor may hand back a different buffer, and the cell must already refer to it. Callers
    // must keep using the returned pointer.
    EXPECT_EQ(b, test::buffer(s)) << c.what << ": the node follows the returned buffer";
    EXPECT_EQ(chars(s), c.after) << c.what;
    EXPECT_EQ(b->unit(), c.unit) << c.what;
  }
}

TEST(StringEditors, SetAtTheTailGrowsAndExtends) {
  Cell s;
  // Starts with room for 16 characters, so the loop below must grow the buffer.
  string::make_at(&s, 16);
  SeriesBuffer* b = test::buffer(s);
  // Writing at i equal to the length appends, and this grows the buffer past its first 16
  // characters.
  for (uint32_t i = 0; i < 40; i++) b = string::set_char_at(b, i, 'a' + i % 26);
  EXPECT_EQ(string::length(&s), 40);
  EXPECT_GE(b->size, 40u);
  b = string::set_char_at(b, 3, 'Z');
  EXPECT_EQ(string::length(&s), 40) << "writing inside keeps the tail";
  EXPECT_EQ(chars(s).substr(0, 5), U"abcZe");
}

TEST(StringEditors, InsertRemoveAndTruncate) {
  Cell s = text(U"abcdef");
  SeriesBuffer* b = test::buffer(s);
  for (int i = 0; i < 20; i++) b = string::insert_char(b, 0, '<');   // grows past the first buffer
  b = string::insert_char(b, b->length(), '>');
  EXPECT_EQ(chars(s), std::u32string(20, U'<') + U"abcdef>");
  b = string::remove_part(b, 0, 20);
  EXPECT_EQ(chars(s), U"abcdef>");
  // Starting at 5 of the 7 characters, only two can go. The count is cut at the tail.
  b = string::remove_part(b, 5, 10);
  EXPECT_EQ(chars(s), U"abcde") << "a count past the tail is cut";
  // A start past the tail removes nothing, so after `remove_char(b, 0)` the text is "bcde".
  b = string::remove_part(b, 9, 1);
  b = string::remove_char(b, 0);
  EXPECT_EQ(chars(s), U"bcde");
  // A longer length than the text is ignored.
  b = string::truncate(b, 9);
  EXPECT_EQ(chars(s), U"bcde") << "truncate never lengthens";
  string::truncate(b, 2);
  EXPECT_EQ(chars(s), U"bc");
}

TEST(StringEditors, WidenToNeverNarrows) {
  Cell s = text(U"h\u00E9llo");
  SeriesBuffer* b = string::widen_to(test::buffer(s), 1);
  EXPECT_EQ(b->unit(), 1u) << "never narrows or stays";
  b = string::widen_to(b, 4);
  EXPECT_EQ(b->unit(), 4u);
  EXPECT_EQ(chars(s), U"h\u00E9llo");
}

// Each width change must keep the characters and move the cell to the new buffer. This holds for
// empty text too.
TEST(StringEditors, WidenToKeepsTheTextInPlace) {
  struct Case {
    std::u32string text;
    uint32_t from, to;
  };
  const Case cases[] = {
      {U"h\u00E9llo", 1, 2},
      {U"h\u00E9llo", 1, 4},
      {U"\u20ACuro", 2, 4},
      {U"", 1, 2},
  };
  for (const Case& c : cases) {
    Cell s = test::text_of_unit(c.text, c.from);
    SeriesBuffer* b = string::widen_to(test::buffer(s), c.to);
    EXPECT_EQ(b, test::buffer(s)) << "the node follows the converted buffer";
    EXPECT_EQ(b->unit(), c.to);
    EXPECT_EQ(test::chars(s), c.text);
  }
}

TEST(StringEditors, MoveCharsAcrossUnits) {
  Cell source = text(U"\U0001F600ab");
  Cell target = text(U"xy");
  series_cell::set_head(&target, 1);
  // Moves two characters from the source's head into the target at the target's head 1. The emoji
  // forces the target to unit 4.
  string::move_char(&source, &target, 2);
  EXPECT_EQ(chars(source), U"b");
  series_cell::set_head(&target, 0);
  EXPECT_EQ(chars(target), U"x\U0001F600ay");
  EXPECT_EQ(test::unit(target), 4u);
}

TEST(StringEditors, SwapRangesWithAndWithoutAGap) {
  struct Case {
    size_t first, first_size, gap, second_size;
  };
  // Sizes beyond 64 KiB make the scratch area grow for the call.
  for (Case c : {Case{0, 3, 0, 2}, Case{1, 2, 2, 4}, Case{0, 5, 1, 1}, Case{2, 0, 3, 2},
                 Case{0, 70000, 3, 100000}, Case{5, 90000, 0, 80000}}) {
    std::string data;
    // Two extra bytes after the second range show any write past it. The cycle of 23 letters keeps
    // every range in these cases distinguishable.
    for (size_t i = 0; i < c.first + c.first_size + c.gap + c.second_size + 2; i++) data += char('a' + i % 23);
    std::string expected = data;
    auto first = expected.begin() + long(c.first);
    // Two rotations build the expected layout: second range, then gap, then first range. For
    // Case{1,2,2,4}, "abcdefghijk" becomes "afghidebcjk".
    std::rotate(first, first + long(c.first_size), first + long(c.first_size + c.gap + c.second_size));
    std::rotate(first, first + long(c.gap), first + long(c.gap + c.second_size));
    uint8_t* p = reinterpret_cast<uint8_t*>(data.data()) + c.first;
    if (c.second_size % 2)
      string::swap_ranges(p, uint32_t(c.first_size), p + c.first_size + c.gap, uint32_t(c.second_size));
    else   // the order of the arguments does not matter
      string::swap_ranges(p + c.first_size + c.gap, uint32_t(c.second_size), p, uint32_t(c.first_size));
    EXPECT_EQ(data, expected) << c.first_size << " " << c.gap << " " << c.second_size;
  }
}

// A part of -1 takes the whole source. A larger part is cut to the source, and 0 adds nothing. The
// offset places insert and overwrite, and an overwrite may run past the target's tail. The
// source's characters must survive. Its unit is checked only when keep_source is set.
TEST(StringJoining, ConcatenateModesUnitsAndParts) {
  struct Case {
    const char* what;
    std::u32string target;
    std::u32string source;
    int32_t part, offset;
    bool keep_source;
    string::ConcatMode mode;
    std::u32string result;
    uint32_t unit;
  };
  using string::CONCAT_APPEND, string::CONCAT_INSERT, string::CONCAT_OVERWRITE;
  const Case cases[] = {
      {"wider source widens the target", U"ab", U"\U0001F600xy", -1, 0, false, CONCAT_APPEND, U"ab\U0001F600xy", 4},
      {"part 2", U"ab", U"\U0001F600xy", 2, 0, false, CONCAT_APPEND, U"ab\U0001F600x", 4},
      {"part beyond the source", U"ab", U"cd", 10, 0, false, CONCAT_APPEND, U"abcd", 1},
      {"part 0", U"ab", U"cd", 0, 0, false, CONCAT_APPEND, U"ab", 1},
      {"insert", U"ab", U"XY", -1, 1, false, CONCAT_INSERT, U"aXYb", 1},
      {"insert at the head", U"ab", U"\u20AC", -1, 0, false, CONCAT_INSERT, U"\u20ACab", 2},
      {"overwrite past the tail", U"ab", U"XYZ", -1, 1, false, CONCAT_OVERWRITE, U"aXYZ", 1},
      {"overwrite inside", U"abcdef", U"XY", -1, 2, false, CONCAT_OVERWRITE, U"abXYef", 1},
      {"narrow source kept", U"\u20AC", U"h\u00E9", -1, 0, true, CONCAT_APPEND, U"\u20ACh\u00E9", 2},
      {"narrow source kept, insert", U"\u20AC\u20AC", U"h\u00E9", -1, 1, true, CONCAT_INSERT,
       U"\u20ACh\u00E9\u20AC", 2},
      {"narrow source kept, overwrite", U"\u20AC\u20AC", U"h\u00E9", -1, 1, true, CONCAT_OVERWRITE,
       U"\u20ACh\u00E9", 2},
  };
  for (const Case& c : cases) {
    Cell target = text(c.target);
    Cell source = text(c.source);
    uint32_t source_unit = test::unit(source);
    string::concatenate(&target, &source, c.part, c.offset, c.keep_source, c.mode);
    EXPECT_EQ(chars(target), c.result) << c.what;
    EXPECT_EQ(test::unit(target), c.unit) << c.what;
    EXPECT_EQ(chars(source), c.source) << c.what;
    if (c.keep_source) {
      EXPECT_EQ(test::unit(source), source_unit) << c.what << ": source left as it was";
    }
  }
}

TEST(StringJoining, ConcatenateFromHeadsAndIntoItself) {
  Cell source = text(U"abcdef");
  series_cell::set_head(&source, 4);
  Cell target = text(U"123");
  series_cell::set_head(&target, 1);
  // The source from its head 4 is "ef". The offset 1 counts from the target's head 1, so "ef"
  // lands at position 2, which gives "12ef3".
  string::concatenate(&target, &source, -1, 1, false, string::CONCAT_INSERT);
  series_cell::set_head(&target, 0);
  EXPECT_EQ(chars(target), U"12ef3");

  struct Case {
    int32_t source_head, offset;
    string::ConcatMode mode;
    std::u32string result;
  };
  for (Case c : {Case{0, 0, string::CONCAT_APPEND, U"abcdabcd"}, Case{0, 1, string::CONCAT_INSERT, U"aabcdbcd"},
                 Case{1, 2, string::CONCAT_INSERT, U"abbcdcd"}, Case{3, 1, string::CONCAT_INSERT, U"adbcd"},
                 Case{1, 0, string::CONCAT_OVERWRITE, U"bcdd"}}) {
    // Here the source is the target itself, at a different head. For source head 1 and offset 2
    // with insert, "bcd" goes in at 2: "ab" + "bcd" + "cd".
    Cell self = text(U"abcd");
    Cell from = self;
    series_cell::set_head(&from, c.source_head);
    string::concatenate(&self, &from, -1, c.offset, false, c.mode);
    EXPECT_EQ(chars(self), c.result) << c.source_head << " " << c.offset;
  }
}

TEST(StringJoining, HeadsPastTheTailsClip) {
  // Nothing is taken from a source whose head lies past its tail.
  Cell past = text(U"xy");
  series_cell::set_head(&past, 5);
  Cell target = text(U"ab");
  string::concatenate(&target, &past, -1, 0, false, string::CONCAT_APPEND);
  EXPECT_EQ(chars(target), U"ab");
  // An insertion into a target whose head lies past its tail lands at the tail.
  series_cell::set_head(&target, 7);
  Cell xy = text(U"xy");
  string::concatenate(&target, &xy, -1, 1, false, string::CONCAT_INSERT);
  series_cell::set_head(&target, 0);
  EXPECT_EQ(chars(target), U"abxy");
}

TEST(StringJoining, Literals) {
  Cell s = text(U"ab");
  string::concatenate_literal(&s, "");
  EXPECT_EQ(chars(s), U"ab");
  // Each byte of the literal is taken as a Latin-1 code, so "\xE9" becomes é.
  string::concatenate_literal(&s, "c\xE9");
  EXPECT_EQ(chars(s), U"abc\u00E9");
  EXPECT_EQ(test::unit(s), 2u) << "appending 0x80-0xFF widens";
  // The part counts bytes of the literal: 2 takes "xy".
  string::concatenate_literal_part(&s, "xyz", 2);
  EXPECT_EQ(chars(s), U"abc\u00E9xy");
}

TEST(StringAccess, HeadTailAndPositions) {
  Cell s = text(U"abcdef");
  series_cell::set_head(&s, 5);
  // Truncating to 3 leaves the head at 5, past the new tail.
  string::truncate(test::buffer(s), 3);
  EXPECT_EQ(string::length(&s), 0);
  EXPECT_EQ(series_cell::head(&s), 5) << "length alone leaves the head";
  EXPECT_TRUE(string::at_tail(&s));
  EXPECT_EQ(string::clip_head_bytes(&s), test::buffer(s)->tail_ptr());
  EXPECT_EQ(series_cell::head(&s), 3) << "clip_head_bytes moves a head past the tail back";
  series_cell::set_head(&s, 9);
  // A head past the tail gives a length of 0 and is clipped back to the tail, 3.
  EXPECT_EQ(string::clip_length(&s), 0);
  EXPECT_EQ(series_cell::head(&s), 3);
  series_cell::set_head(&s, 1);
  EXPECT_EQ(string::clip_length(&s), 2);
  EXPECT_EQ(string::buffer_length(&s), 3);
  // The index counts from the start of the buffer, not from the head: with head 1 it still reads
  // 'a'.
  EXPECT_EQ(string::char_at(&s, 0), uint32_t('a'));
  EXPECT_FALSE(string::at_tail(&s));

  Cell wide = text(U"\u20ACx\U0001F600");
  // Empties the text and returns it to unit 1, even from unit 4. Appending works again afterwards.
  string::reset(&wide);
  EXPECT_EQ(string::length(&wide), 0);
  EXPECT_EQ(test::unit(wide), 1u);
  string::append_char(test::buffer(wide), 'q');
  EXPECT_EQ(chars(wide), U"q");
}

TEST(StringAccess, MatchingABytePrefix) {
  Cell s = text(U"a-B-c-\u20AC");
  // The comparison is an exact prefix match with case kept: "a-B" matches and "a-b" doesn't. The
  // empty prefix always matches, and a prefix longer than the text fails.
  EXPECT_TRUE(string::match_cstr(&s, "a-B"));
  EXPECT_TRUE(string::match_cstr(&s, ""));
  EXPECT_FALSE(string::match_cstr(&s, "a-b"));
  EXPECT_TRUE(string::match_cstr(&(s = text(U"abc:x")), "abc"));
  EXPECT_FALSE(string::match_cstr(&(s = text(U"ab")), "abc"));
  EXPECT_FALSE(string::match_cstr(&(s = text(U"\u0161")), "a")) << "above 0xFF never equals a byte";
}

TEST(StringLoading, IntoTheStackABlockOrACell) {
  Cell* before = stack::top;
  Cell* pushed = string::load_at(reinterpret_cast<const uint8_t*>("h\xC3\xA9"), 3, string::ENCODING_UTF8);
  EXPECT_EQ(pushed, before);
  EXPECT_EQ(stack::top, before + 1);
  EXPECT_TRUE(pushed->is(T_STRING));
  EXPECT_EQ(chars(*pushed), U"h\u00E9");
  // The pushed copy refers to the same series, as the equal w2 words show.
  Cell copy = *string::push(pushed);
  EXPECT_EQ(stack::top, before + 2);
  EXPECT_EQ(copy.w2, pushed->w2);
  stack::top = before;

  NodeRef block = memory::alloc_cells(4);
  const uint8_t units[] = {'o', 0, 'k', 0};
  // Appends one string cell to the block, decoded here from UTF-16LE. An encoding value of 1 is
  // rejected with INVALID_ARG, and the block keeps its single cell.
  Cell* loaded = string::load_in(units, 4, block, string::ENCODING_UTF16LE);
  EXPECT_EQ(memory::buffer_of(block)->length(), 1u);
  EXPECT_EQ(chars(*loaded), U"ok");
  EXPECT_EQ(test::raised([&] { string::load_in(units, 4, block, 1); }),
            test::error_name(err::script::INVALID_ARG));
  EXPECT_EQ(memory::buffer_of(block)->length(), 1u) << "nothing appended on error";

  Cell made;
  // Asks for 10 characters of 4 bytes each, so at least 40 bytes.
  string::make_at_units(&made, 10, 4);
  EXPECT_TRUE(made.is(T_STRING));
  EXPECT_EQ(test::unit(made), 4u);
  EXPECT_GE(test::buffer(made)->size, 40u);
}

TEST(StringUnits, AnyOtherUnitIsFatal) {
  // Units of 3 and 8 are fatal, not raised. Each case runs in a child process, whose exit status
  // and output are checked.
  for (auto fatal : {+[] { uint8_t b[4] = {}; string::get_char(b, 3); },
                     +[] { Cell s = test::text(U"ab"); string::widen_to(test::buffer(s), 8); }}) {
    test::ChildResult r = test::run_in_child(fatal);
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.out.find("*** Runtime Error 101"), std::string::npos) << r.out;
  }
}

TEST(StringFormatters, Hexadecimal) {
  struct Case {
    int32_t value;
    bool trim;
    const char* text;
  };
  // With trim, 255, 16 and 0 give two digits and INT_MAX gives eight. Without trim, every value
  // gives eight digits. Negative values show their two's-complement bits, so -2 gives FFFFFFFE.
  for (Case c : {Case{255, true, "FF"}, Case{0, true, "00"}, Case{-2, false, "FFFFFFFE"}, Case{16, true, "10"},
                 Case{0x1234, false, "00001234"}, Case{0, false, "00000000"}, Case{INT_MAX, true, "7FFFFFFF"},
                 Case{INT_MIN, false, "80000000"}, Case{-1, false, "FFFFFFFF"}}) {
    EXPECT_STREQ(string::to_hex(c.value, c.trim), c.text) << c.value;
  }
  EXPECT_STREQ(string::byte_to_hex(0x0A), "0A");
  EXPECT_STREQ(string::byte_to_hex(0xFF), "FF");
}

TEST(StringChangeCase, StringsByPart) {
  struct Case {
    std::u32string text;
    int32_t part;   // -100: no part
    bool upper;
    std::u32string result;
  };
  const Case cases[] = {
      {U"abcdef", 3, true, U"ABCdef"},  {U"abcdef", -100, true, U"ABCDEF"}, {U"abcdef", -2, true, U"abcdef"},
      {U"abcdef", 99, true, U"ABCDEF"}, {U"ABC\u0130", -100, false, U"abci"},
      {U"\U00010428x", -100, true, U"\U00010400X"},
  };
  for (const Case& c : cases) {
    Cell s = test::text(c.text);
    Cell part = values::integer(c.part);
    string::change_case(&s, c.part == -100 ? nullptr : &part, c.upper);
    EXPECT_EQ(test::chars(s), c.result);
  }
}

TEST(StringChangeCase, FromTheHeadToAPosition) {
  Cell s = test::text(U"abcdef");
  series_cell::set_head(&s, 1);
  Cell end = s;
  series_cell::set_head(&end, 4);
  // A position in the same series ends the range. From head 1 up to head 4, "bcd" is changed.
  string::change_case(&s, &end, true);
  series_cell::set_head(&s, 0);
  EXPECT_EQ(test::chars(s), U"aBCDef");

  Cell other = test::text(U"xyz");
  // A position in another series is rejected, and the text is left unchanged.
  EXPECT_EQ(test::raised([&] { string::change_case(&s, &other, true); }),
            test::error_name(err::script::INVALID_REFINE_ARG));
  EXPECT_EQ(test::chars(s), U"aBCDef");
}

TEST(StringChangeCase, WidensAndChangesChars) {
  Cell s = test::text(U"a\u00FFb");
  ASSERT_EQ(test::unit(s), 1u);
  // ÿ (0xFF) upper-cases to Ÿ (U+0178), which doesn't fit a byte. The whole text moves to unit 2.
  string::change_case(&s, nullptr, true);
  EXPECT_EQ(test::chars(s), U"A\u0178B");
  EXPECT_EQ(test::unit(s), 2u);

  Cell c{T_CHAR, 0, 0x3B1, 0};
  // A char cell is changed in place through its w2 word: α becomes Α.
  string::change_case(&c, nullptr, true);
  EXPECT_EQ(c.w2, 0x391u);
}

// The change of case one character at a time: each read, mapped and stored with
// the general poke, which widens the text when the new code point needs it. The
// run over the whole text must leave the same characters at the same unit.
void change_case_per_char(Cell* s, uint32_t from, uint32_t count, bool upper) {
  SeriesBuffer* b = test::buffer(*s);
  for (uint32_t i = from; i < from + count; i++) {
    // The address is recomputed from `b` on every pass, because a poke may return a new buffer
    // with a wider unit.
    uint8_t* at = b->head() + size_t(i) * b->unit();
    uint32_t cp = string::get_char(at, b->unit());
    uint32_t mapped = case_folding::change_char(cp, upper);
    // Poking only changed characters means a widening happens exactly where a character needs it.
    if (mapped != cp) b = string::poke_char(b, at, mapped);
  }
}

TEST(StringChangeCase, RunsAgreeWithThePerCharacterPathOnEveryCodePoint) {
  // Every code point a unit holds, cut by a head and a part that leave a few
  // characters at each end alone, and for 1-byte text also whole and backwards:
  // U+00B5 and U+00FF upper-case past a byte, so the text widens in its middle,
  // at one or the other first.
  struct Case {
    uint32_t unit;
    bool backwards;
    uint32_t skip;
  };
  for (Case c : {Case{1, false, 3}, Case{1, false, 0}, Case{1, true, 0}, Case{2, false, 3},
                 Case{2, false, 0}, Case{4, false, 3}}) {
    // The highest code point each unit can hold.
    uint32_t last = c.unit == 1 ? 0xFF : c.unit == 2 ? 0xFFFF : 0x10FFFF;
    std::u32string all;
    // Backwards puts U+00FF before U+00B5, so the text widens at the other character first.
    for (uint32_t cp = 0; cp <= last; cp++) all += char32_t(c.backwards ? last - cp : cp);
    for (bool upper : {true, false}) {
      SCOPED_TRACE(testing::Message() << "unit " << c.unit << (c.backwards ? " backwards" : "")
                                      << " skip " << c.skip << (upper ? " upper" : " lower"));
      // Leaves `skip` characters alone at each end. With skip 0 the run covers the whole text.
      uint32_t count = uint32_t(all.size()) - 2 * c.skip;
      Cell bulk = text_of_unit(all, c.unit), one_by_one = text_of_unit(all, c.unit);
      series_cell::set_head(&bulk, int32_t(c.skip));
      Cell part = values::integer(int32_t(count));
      // With skip 0 no part is given, so the change runs from head to tail.
      string::change_case(&bulk, c.skip ? &part : nullptr, upper);
      change_case_per_char(&one_by_one, c.skip, count, upper);
      series_cell::set_head(&bulk, 0);
      EXPECT_EQ(test::unit(bulk), test::unit(one_by_one));
      // Both the unit and every character must match the one-at-a-time result. ASSERT ends this
      // case at the first mismatch.
      ASSERT_TRUE(chars(bulk) == chars(one_by_one));
    }
  }
}

}  // namespace
}  // namespace zol
