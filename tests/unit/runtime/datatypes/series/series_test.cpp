// The series! actions every series inherits: navigation, pick and poke, remove,
// reverse, take, copy, move, random, clear and the ownership fields; on blocks
// through the action entries, and on text and bytes through the series! row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support.h"
#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/core/context.h"
#include "runtime/core/datatype.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/core/error.h"
#include "runtime/core/ownership.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/word.h"

namespace zol {
namespace {

using test::at;
using test::load;
using test::show;
using test::value;

// Builds the text that run gives for a raised error, "error " followed by the error's name, so a
// failing case is compared with the same kind of string as a shown result.
std::string failure(err::script id) { return "error " + test::error_name(id); }

// Runs an action entry on a frame of `args`: the shown result, or the error.
std::string run(std::initializer_list<Cell> args, const test::OnFrame& entry) {
  std::string shown;
  // test::raised runs the call and answers the raised error's name. The shown result is kept only
  // when the call returns normally.
  std::string e = test::raised([&] { shown = show(test::call_on_frame(args, entry)); });
  // With no error raised, the shown cell is returned; otherwise the error name gets the same
  // prefix failure adds.
  return e.empty() ? shown : "error " + e;
}

// Integer cell shorthand, used for counts, indexes and /part arguments throughout the cases.
Cell I(int32_t n) { return values::integer(n); }

// at() positions are 0-based head offsets, while show prints a 1-based index, so at("[a b c]", 2)
// shows as "@3 [c]".
TEST(SeriesNavigation, AtSkipNextBackClipToTheSeries) {
  struct Case {
    Cell series;
    test::OnFrame entry;
    Cell argument;
    const char* expected;
  };
  // For at, 0 and 1 both mean the current position. A negative count steps back from it: from @3,
  // -1 gives @2. Counts past either end are clipped: from @2, -5 gives @1, and 9 gives the tail
  // @4. skip counts from the current position instead: from @2, skip 1 gives @3.
  const Case cases[] = {
      {value("[a b c]"), actions::at, I(0), "@1 [a b c]"},
      {value("[a b c]"), actions::at, I(1), "@1 [a b c]"},
      {value("[a b c]"), actions::at, I(3), "@3 [c]"},
      {at("[a b c]", 2), actions::at, I(-1), "@2 [b c]"},
      {at("[a b c]", 1), actions::at, I(-5), "@1 [a b c]"},
      {value("[a b c]"), actions::at, I(9), "@4 []"},
      {at("[a b c]", 1), actions::skip, I(1), "@3 [c]"},
      {at("[a b c]", 1), actions::skip, I(-9), "@1 [a b c]"},
      {at("[a b c]", 1), actions::skip, I(9), "@4 []"},
      {value("[a b c]"), actions::skip, I(0), "@1 [a b c]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run({c.series, c.argument}, c.entry), c.expected);
  // A word is not a count, so at raises INVALID_ARG rather than answering a position.
  EXPECT_EQ(run({value("[a]"), value("x")}, actions::at), failure(err::script::INVALID_ARG));

  EXPECT_EQ(run({at("[a b]", 2)}, actions::next), "@3 []") << "next at the tail stays";
  // From @2 of a two-element block, next lands on the tail @3. A second next would stay there, as
  // the case above shows.
  EXPECT_EQ(run({at("[a b]", 1)}, actions::next), "@3 []");
  EXPECT_EQ(run({value("[a b]")}, actions::back), "@1 [a b]") << "back at the head stays";
  EXPECT_EQ(run({at("[a b]", 2)}, actions::back), "@2 [b]");
  EXPECT_EQ(run({at("[a b]", 1)}, actions::head), "@1 [a b]");
  EXPECT_EQ(run({value("[a b]")}, actions::tail), "@3 []");
  EXPECT_EQ(run({at("[a b]", 2)}, actions::tail_q), "true");
  EXPECT_EQ(run({value("[a b]")}, actions::head_q), "true");
  // index? is 1-based, so head offset 1 answers 2. length? counts only from the position to the
  // tail, which answers 1.
  EXPECT_EQ(run({at("[a b]", 1)}, actions::index_q), "2");
  EXPECT_EQ(run({at("[a b]", 1)}, actions::length_q), "1");
}

TEST(SeriesNavigation, AHeadPastAShortenedTail) {
  Cell whole = value("[a b c d]");
  Cell late = whole;
  // late and cut share one four-cell buffer and differ only in their heads. Head 3 is the fourth
  // element, @4.
  series_cell::set_head(&late, 3);
  Cell cut = whole;
  series_cell::set_head(&cut, 1);
  // Clearing from head 1 cuts the shared buffer to [a], leaving late's head at 3, past the new
  // tail at 1.
  actions::clear_typed(&cut);
  EXPECT_EQ(run({late}, actions::index_q), "4") << "index? is not clipped";
  EXPECT_EQ(run({late}, actions::length_q), "0");
  EXPECT_EQ(run({late}, actions::tail_q), "true");
  // back from the stale index 4 gives 3, which is still past the tail, so it shows as an empty
  // series.
  EXPECT_EQ(run({late}, actions::back), "@3 []") << "back steps from the stale head";
  EXPECT_EQ(run({late}, actions::next), "@4 []") << "next does not pass the tail";
}

TEST(SeriesElements, PickAndPoke) {
  struct Case {
    Cell series, index;
    const char* picked;
  };
  // pick is 1-based from the position, and indexes outside the series answer none rather than
  // raising. From @2, -1 reaches a and -2 runs before the head. true picks the first element and
  // false the second; a word picks nothing.
  const Case cases[] = {
      {value("[a b]"), I(0), "none"},          {value("[a b]"), I(1), "a"},
      {value("[a b]"), I(2), "b"},             {value("[a b]"), I(3), "none"},
      {at("[a b]", 1), I(-1), "a"},            {at("[a b]", 1), I(-2), "none"},
      {value("[a b]"), values::true_value, "a"}, {value("[a b]"), values::false_value, "b"},
      {value("[a b]"), value("x"), "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(run({c.series, c.index}, actions::pick), c.picked);

  // Later shows of target see the poke because the buffer is changed in place.
  Cell target = value("[a b]");
  EXPECT_EQ(run({target, I(2), value("x")}, actions::poke), "x");
  EXPECT_EQ(show(target), "@1 [a x]");
  // Unlike pick, poke raises OUT_OF_RANGE for an index outside the series.
  EXPECT_EQ(run({target, I(0), value("y")}, actions::poke), failure(err::script::OUT_OF_RANGE));
  // The failing index is kept as the first argument of the last error, here 0.
  EXPECT_EQ(cell::get_int(&error::last_args[0]), 0) << "the index is named";
  EXPECT_EQ(run({target, I(3), value("y")}, actions::poke), failure(err::script::OUT_OF_RANGE));
  EXPECT_EQ(show(target), "@1 [a x]") << "a failed poke changes nothing";
}

TEST(SeriesEdits, RemoveReverseAndClear) {
  // Restored after the loop, because a case that raises leaves its pushed frame on the stack.
  Cell* top = stack::top;
  struct Case {
    Cell series;
    test::OnFrame entry;
    std::initializer_list<Cell> refinement_args;
    std::string result;
    const char* whole;
  };
  // These lambdas stand for the refined forms they are named after. Their refinement arguments
  // come from the case and are pushed after the series.
  auto remove_part = [] { actions::remove(test::frame_call({1})); };
  auto remove_key = [] { actions::remove(test::frame_call({-1, 1})); };
  auto reverse_part = [] { actions::reverse(test::frame_call({1})); };
  auto reverse_skip = [] { actions::reverse(test::frame_call({-1, 1})); };
  auto remove = actions::remove;
  auto reverse = actions::reverse;
  // Used only by the last check, whose /part position belongs to another block.
  Cell b = value("[a b c d e f]");
  // reverse with a skip of 2 reverses whole records: [a b][c d][e f] becomes [e f c d a b]. A skip
  // of 4 over four elements is one record, so nothing moves. Five elements do not divide into
  // records of 2, which raises INVALID_REFINE_ARG, and a skip of 0 raises OUT_OF_RANGE. A key
  // remove drops the key and its value; a missing key answers none.
  const Case cases[] = {
      {at("[a b c]", 1), remove, {}, "@2 [c]", "[a c]"},
      {at("[a b c]", 3), remove, {}, "@4 []", "[a b c]"},
      {value("[a b c]"), remove_part, {I(2)}, "@1 [c]", "[c]"},
      {value("[a b c]"), remove_part, {I(0)}, "@1 [a b c]", "[a b c]"},
      {value("[a b c]"), remove_part, {I(9)}, "@1 []", "[]"},
      {value("[a 1 b 2]"), remove_key, {value("b")}, "@1 [a 1]", "[a 1]"},
      {value("[a 1 b 2]"), remove_key, {value("z")}, "none", "[a 1 b 2]"},
      {value("[a b c d]"), reverse, {}, "@1 [d c b a]", "[d c b a]"},
      {at("[a b c d]", 1), reverse_part, {I(2)}, "@2 [c b d]", "[a c b d]"},
      {value("[a b c d e f]"), reverse_skip, {I(2)}, "@1 [e f c d a b]", "[e f c d a b]"},
      {value("[a b c d]"), reverse_skip, {I(4)}, "@1 [a b c d]", "[a b c d]"},
      {value("[a b c d e]"), reverse_skip, {I(2)}, failure(err::script::INVALID_REFINE_ARG),
       "[a b c d e]"},
      {value("[a b c d]"), reverse_skip, {I(0)}, failure(err::script::OUT_OF_RANGE),
       "[a b c d]"},
      {at("[a b c]", 1), actions::clear, {}, "@2 []", "[a]"},
  };
  for (const Case& c : cases) {
    // The frame holds the series first, then any refinement arguments in case order.
    std::vector<Cell> frame{c.series};
    frame.insert(frame.end(), c.refinement_args);
    std::string result;
    std::string e = test::raised([&] {
      Cell* saved = stack::top;
      stack::mark_native(nullptr);
      for (const Cell& a : frame) stack::push(&a);
      c.entry.run();
      // The entry leaves its result in the frame's first slot, which is read before the frame is
      // unwound.
      result = show(*stack::arguments);
      stack::unwind();
      // Skipped when the entry raises; the top saved before the loop then restores the stack.
      stack::top = saved;
    });
    EXPECT_EQ(e.empty() ? result : "error " + e, c.result) << c.whole;
    Cell whole = c.series;
    // Moving the head back to 0 molds the whole buffer, which shows the edit made in place apart
    // from the position that was returned.
    series_cell::set_head(&whole, 0);
    EXPECT_EQ(test::mold(whole), c.whole);
  }
  EXPECT_EQ(run({b, at("[x]", 0)}, [] { actions::remove(test::frame_call({1})); }),
            failure(err::script::INVALID_REFINE_ARG))
      << "a /part position in another series";
  stack::top = top;
}

TEST(SeriesEdits, TakeFromTheHeadOrTheTail) {
  struct Case {
    const char* series;
    int32_t head;
    const Cell* part;
    bool last;
    const char* taken;
    const char* left;
  };
  const Cell two = I(2), minus_two = I(-2), nine = I(9);
  // Without /part, take answers a single element. With /part it answers a block, and counts beyond
  // the tail are clipped. A negative /part takes the units before the position: from head 3 of [a
  // b c d], -2 takes [b c] and leaves [a d]. An empty series, or a position at the tail, answers
  // none.
  const Case cases[] = {
      {"[a b c]", 0, nullptr, false, "a", "[b c]"},
      {"[a b c]", 0, nullptr, true, "c", "[a b]"},
      {"[a b c]", 0, &two, false, "@1 [a b]", "[c]"},
      {"[a b c]", 0, &two, true, "@1 [b c]", "[a]"},
      {"[a b c]", 0, &nine, false, "@1 [a b c]", "[]"},
      {"[a b c d]", 3, &minus_two, false, "@1 [b c]", "[a d]"},
      {"[a b c]", 0, &minus_two, true, "@1 []", "[a b c]"},
      {"[]", 0, nullptr, false, "none", "[]"},
      {"[]", 0, &two, false, "none", "[]"},
      {"[a b]", 2, nullptr, false, "none", "[a b]"},
  };
  for (const Case& c : cases) {
    Cell s = at(c.series, c.head);
    Cell whole = s;
    // whole shares the buffer with s, so its mold shows what take left behind.
    series_cell::set_head(&whole, 0);
    EXPECT_EQ(show(*actions::take_typed(&s, c.part, false, c.last)), c.taken) << c.series;
    EXPECT_EQ(test::mold(whole), c.left) << c.series;
  }
  // A position as /part: the units up to it, or with /last from it to the tail.
  Cell s = value("[a b c d]");
  // mark shares s's buffer, which lets it act as a position within the same series.
  Cell mark = s;
  series_cell::set_head(&mark, 1);
  Cell taker = s;
  EXPECT_EQ(show(*actions::take_typed(&taker, &mark, false, true)), "@1 [b c d]");
  EXPECT_EQ(test::mold(s), "[a]");
}

TEST(SeriesCopy, PartCountsPositionsAndPairs) {
  struct Case {
    Cell series;
    Cell part;
    const char* copied;
  };
  const Cell pair{T_PAIR, 0, 2, 4};
  // A negative /part copies the units before the position: from @3, -2 copies [1 2], and -9 is
  // clipped at the head. A count of 99 is clipped at the tail. A head of 9, past the tail, copies
  // an empty block.
  const Case cases[] = {
      {at("[1 2 3 4]", 2), I(-2), "@1 [1 2]"},
      {at("[1 2 3 4]", 1), I(-9), "@1 [1]"},
      {at("[1 2 3 4]", 1), I(2), "@1 [2 3]"},
      {at("[1 2 3 4]", 1), I(99), "@1 [2 3 4]"},
      {at("[1 2 3 4]", 1), pair, "@1 [3 4]"},
      {at("[1 2 3 4]", 9), I(2), "@1 []"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run({c.series, c.part}, [] { actions::copy(test::frame_call({1})); }), c.copied);
  Cell s = value("[1 2 3 4]");
  Cell end = s;
  // A /part position at head 3 copies the first three elements, stopping before the fourth.
  series_cell::set_head(&end, 3);
  EXPECT_EQ(run({s, end}, [] { actions::copy(test::frame_call({1})); }), "@1 [1 2 3]")
      << "up to a position";
  Cell flagged = value("[[x]]");
  // The marker is set on the nested block's own cell. The copy is then made from that cell alone.
  cell::set_new_line(block::cell_at(&flagged, 0), true);
  Cell inner = *block::cell_at(&flagged, 0);
  Cell copied = test::call_on_frame({inner}, actions::copy);
  EXPECT_TRUE(cell::new_line(&copied)) << "the copy keeps the new-line marker";
}

// Every count a series action takes, at the ends of the 32-bit range: the most
// negative count counts back from the head and is clipped at the buffer start (its
// negation does not fit in 32 bits), the largest step ends a search. One row per
// action; S stands for the series, the same on a block, a string and a hash!.
TEST(SeriesCounts, ExtremeCountsOnEveryKindOfSeries) {
  struct Row {
    const char* source;
    std::string block, text, hash;
  };
  // Error rows expect the text that evaluating a failing script yields, computed once for all
  // three kinds of series.
  const std::string out_of_range = test::eval_error_text(err::script::OUT_OF_RANGE);
  const std::string bad_skip = test::eval_error_text(err::script::INVALID_REFINE_ARG);
  const Row rows[] = {
      {"take/part S -2147483648", "[]", "\"\"", "make hash! []"},
      {"take/part next next S -2147483648", "[3 2]", "\"cb\"", "make hash! [3 2]"},
      {"take/part/last next next S -2147483648", "[]", "\"\"", "make hash! []"},
      {"sort/part S -2147483648", "[3 2 1]", "\"cba\"", "make hash! [3 2 1]"},
      {"head sort/part next next S -2147483648", "[2 3 1]", "\"bca\"", "make hash! [2 3 1]"},
      {"copy/part next next S -2147483648", "[3 2]", "\"cb\"", "make hash! [3 2]"},
      {"head remove/part next next S -2147483648", "[3 2 1]", "\"cba\"", "make hash! [3 2 1]"},
      {"head reverse/part next next S -2147483648", "[3 2 1]", "\"cba\"", "make hash! [3 2 1]"},
      {"head change/part next next S pick S 1 -2147483648", "[3 1]", "\"ca\"", "make hash! [3 1]"},
      {"head change/dup S pick S 1 -2147483648", "[3 2 1]", "\"cba\"", "make hash! [3 2 1]"},
      {"head insert/dup S pick S 1 -2147483648", "[3 2 1]", "\"cba\"", "make hash! [3 2 1]"},
      {"append/part clear copy S next next S -2147483648", "[3 2]", "\"cb\"", "make hash! [3 2]"},
      {"head insert/part clear copy S next S -2147483648", "[3]", "\"c\"", "make hash! [3]"},
      {"s: S move/part next s clear copy S -2147483648 s", "[3 2 1]", "\"cba\"",
       "make hash! [3 2 1]"},
      {"skip next S -2147483648", "[3 2 1]", "\"cba\"", "make hash! [3 2 1]"},
      {"at next S -2147483648", "[3 2 1]", "\"cba\"", "make hash! [3 2 1]"},
      {"pick next S -2147483648", "none", "none", "none"},
      {"s: next S s/(-2147483648)", "none", "none", "none"},
      {"poke next S -2147483648 pick S 1", out_of_range, out_of_range, out_of_range},
      {"find/part S pick S 1 -2147483648", "none", "none", "none"},
      {"find/skip S pick S 1 -2147483648", out_of_range, out_of_range, out_of_range},
      {"find/skip next S pick S 1 2147483647", "none", "none", "none"},
      {"sort/skip S -2147483648", bad_skip, bad_skip, bad_skip},
      {"mold/part S -2147483648", "\"\"", "\"\"", "\"\""},
  };
  // Ordered the same as the block, text and hash fields of a row, so kind indexes both.
  const char* series[] = {"[3 2 1]", "\"cba\"", "make hash! [3 2 1]"};
  for (const Row& r : rows) {
    const std::string* expected[] = {&r.block, &r.text, &r.hash};
    for (int kind = 0; kind < 3; kind++) {
      std::string source = r.source;
      // Each search restarts at the start of the text. This ends because no substitute contains a
      // capital S, and the row sources use S only as the placeholder.
      for (size_t at = source.find('S'); at != std::string::npos; at = source.find('S'))
        source.replace(at, 1, series[kind]);
      test::check({{source.c_str(), *expected[kind]}});
    }
  }
}

TEST(SeriesMove, WithinAndAcrossBlocks) {
  struct Case {
    const char* series;
    int32_t from, to;
    const Cell* part;
    const char* after;
  };
  const Cell two = I(2);
  // The target head is an offset into the block before the move: moving a from 0 to 2 puts it
  // before c, giving [b c a d e]. From 3 to 1 puts d before b. Moving two cells from 0 to 5 sends
  // a and b to the end.
  const Case cases[] = {
      {"[a b c d e]", 0, 2, nullptr, "[b c a d e]"},
      {"[a b c d e]", 0, 5, &two, "[c d e a b]"},
      {"[a b c d e]", 3, 1, nullptr, "[a d b c e]"},
      {"[a b c d e]", 3, 0, &two, "[d e a b c]"},
      {"[a b c d e]", 1, 1, nullptr, "[a b c d e]"},
      {"[a b c d e]", 1, 4, &two, "[a b c d e]"},
  };
  for (const Case& c : cases) {
    Cell origin = at(c.series, c.from);
    // origin and target share one buffer, so each case moves elements within a single block.
    Cell target = origin;
    series_cell::set_head(&target, c.to);
    actions::move_typed(&origin, &target, c.part);
    series_cell::set_head(&origin, 0);
    EXPECT_EQ(test::mold(origin), c.after) << c.from << " to " << c.to;
  }
  Cell from = value("[a b c]"), to = at("[x y]", 1);
  Cell two_cells = I(2);
  // Moves a and b into [x y] at head 1. The answer is the target block positioned at index 2.
  EXPECT_EQ(show(*actions::move_typed(&from, &to, &two_cells)), "@2 [a b y]");
  EXPECT_EQ(test::mold(from), "[c]");
  Cell text;
  string::make_at(&text, 4);
  cell::set_type(&text, T_STRING);
  // A string target is refused with MOVE_BAD, even though the origin is a block.
  EXPECT_EQ(run({from, text}, actions::move), failure(err::script::MOVE_BAD));
  // An integer in the origin slot is rejected as an argument before any move is tried.
  EXPECT_EQ(run({I(1), from}, actions::move), "error " +
            test::error_name(err::script::EXPECT_ARG));
}

TEST(SeriesRandom, ShuffleOnlyAndSeed) {
  Cell s = value("[1 2 3 4 5 6 7 8]");
  actions::random_typed(&s, false, false, false);
  Cell sorted = s;
  // Sorting the shuffled elements must give back the original order, which shows that none were
  // lost or duplicated.
  actions::sort_typed(&sorted);
  EXPECT_EQ(test::mold(sorted), "[1 2 3 4 5 6 7 8]") << "a shuffle keeps every element";
  Cell empty = value("[]");
  // With the last flag set, random answers one element instead of shuffling: none for an empty
  // block, and the only element of a one-element block.
  EXPECT_EQ(show(*actions::random_typed(&empty, false, false, true)), "none");
  Cell one = value("[x]");
  EXPECT_EQ(show(*actions::random_typed(&one, false, false, true)), "x");
  auto shuffled_after_seed = [] {
    Cell seed = value("[s e e d]");
    // With the first flag set, the series serves as a seed. Seeding the same way twice must then
    // give the same shuffle of v.
    actions::random_typed(&seed, true, false, false);
    Cell v = value("[1 2 3 4 5 6 7 8 9]");
    actions::random_typed(&v, false, false, false);
    return test::mold(v);
  };
  EXPECT_EQ(shuffled_after_seed(), shuffled_after_seed()) << "the same seed, the same order";
}

// The series! row on other units: text of every width and bytes.
TEST(SeriesUnits, TheRowServesTextAndBytes) {
  // Each slot of the series! row is fetched once and cast to its action's function type.
  auto series_action = [](int slot) { return datatype::action(T_SERIES, slot); };
  auto pick = action_as<PickFn>(series_action(A_PICK));
  auto poke = action_as<PokeFn>(series_action(A_POKE));
  auto reverse = action_as<ReverseFn>(series_action(A_REVERSE));
  auto remove = action_as<RemoveFn>(series_action(A_REMOVE));
  auto copy = action_as<CopyFn>(series_action(A_COPY));

  Cell text;
  string::make_at(&text, 8);
  cell::set_type(&text, T_STRING);
  string::concatenate_literal(&text, "abc");
  Cell c = text;
  // Picking index 2 answers a char! cell holding the code point of b.
  Cell* picked = pick(&c, 2, nullptr);
  EXPECT_TRUE(picked->is(T_CHAR));
  EXPECT_EQ(picked->w2, uint32_t('b'));
  Cell wide{T_CHAR, 0, 0x1F600, 0};
  poke(&text, 1, &wide, nullptr);
  // U+1F600 needs four bytes per unit, so poking it widens the whole buffer from one-byte units.
  EXPECT_EQ(test::buffer(text)->unit(), 4u) << "poking a wide character widens the text";
  reverse(&text, nullptr, nullptr);
  // After the poke the text holds the smile followed by b and c, so reversing it gives c, b, then
  // the smile's UTF-8 bytes.
  EXPECT_EQ(string::to_utf8(&text), "cb\xF0\x9F\x98\x80");
  Cell one = I(1);
  // A /part of 1 removes only the first character, c.
  remove(&text, &one, nullptr);
  EXPECT_EQ(string::to_utf8(&text), "b\xF0\x9F\x98\x80");
  Cell number = I(7);
  // An integer cannot be poked into text, so the poke raises INVALID_ARG.
  EXPECT_EQ(test::raised([&] { poke(&text, 1, &number, nullptr); }),
            test::error_name(err::script::INVALID_ARG));

  Cell bytes;
  string::make_at(&bytes, 4);
  cell::set_type(&bytes, T_BINARY);
  string::concatenate_literal(&bytes, "\x01\x02\x03");
  Cell b = bytes;
  // Picking from binary answers an integer, the byte's value, rather than a char!.
  EXPECT_EQ(cell::get_int(pick(&b, 3, nullptr)), 3);
  Cell ff = I(255);
  poke(&bytes, 1, &ff, nullptr);
  Cell copied;
  Cell two = I(2);
  // After 255 is poked at index 1, a /part of 2 copies two bytes. The copy keeps the binary! type.
  copy(&bytes, &copied, &two, false, nullptr);
  EXPECT_TRUE(copied.is(T_BINARY));
  EXPECT_EQ(test::binary_bytes(copied), "\xFF\x02");
}

// reflect and modify reach the ownership of a series through the field `owned`.
TEST(SeriesOwnership, ReflectAndModifyTheOwner) {
  NodeRef ctx = context::create(2, false, false, 0, context::OBJECT);
  Cell owner{T_OBJECT, ctx, 0, 0};
  // A word bound to the two-slot object, naming the field that owns the series.
  Cell field{T_WORD, ctx, symbol::make("field"), uint32_t(-1)};
  Cell s = value("[a [b]]");
  Cell owned = word::load("owned");
  Cell spec;
  // The spec passed to modify is the block [owner field].
  block::make_at(&spec, 2);
  block::append(&spec, &owner);
  block::append(&spec, &field);
  uint32_t owned_symbol = word_cell::symbol(&owned);

  Cell probe = s;
  // A series nobody owns reflects none for owned.
  EXPECT_EQ(show(*actions::reflect_typed(&probe, owned_symbol)), "none");
  actions::modify_typed(&s, &owned, &spec, false);
  probe = s;
  Cell* record = actions::reflect_typed(&probe, owned_symbol);
  ASSERT_TRUE(record->is(T_BLOCK));
  // The reflected record starts with the owning object, whose first word refers to ctx.
  EXPECT_EQ(block::cell_at(record, 0)->w1, ctx);
  Cell nested = *block::cell_at(&s, 1);
  EXPECT_NE(ownership::owner_of(nested.w2), nullptr) << "nested series are owned too";
  // Modifying owned with none releases both the series and its nested block.
  actions::modify_typed(&s, &owned, const_cast<Cell*>(&values::none), false);
  EXPECT_EQ(ownership::owner_of(s.w2), nullptr);
  EXPECT_EQ(ownership::owner_of(nested.w2), nullptr);
  Cell other = word::load("other");
  // owned is the only field handled here; reflecting any other field raises NOT_DONE.
  EXPECT_EQ(test::raised([&] { actions::reflect_typed(&probe, word_cell::symbol(&other)); }),
            test::error_name(err::internal::NOT_DONE));
}

}  // namespace
}  // namespace zol
