// map!: making (from blocks, numbers and literals), keyed lookup under the case
// rules, removal and the reuse of a removed pair's place, printing with cycles,
// reflection, foreach, extend, comparison and copying, through Zol source.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/action_types.h"
#include "runtime/core/actions.h"
#include "runtime/core/error.h"
#include "runtime/core/values.h"
#include "runtime/hashtable/hashtable.h"
#include "runtime/memory/memory.h"
#include "runtime/text/casefold.h"
#include "support.h"

namespace zol {
namespace {

using test::check;
using test::eval_error_text;

TEST(Map, MakingMergesRepeatedKeysAndChecksTheSpec) {
  check({
      {"make map! [a 1 b 2 a 3]", "#[\n    a: 3\n    b: 2\n]"},
      {"length? make map! [a 1 b 2 a 3]", "2"},
      {"length? make map! [a 1 \"b\" 2]", "2"},
      {"#[a 1 'b 2 :c 3 d: 4]", "#[\n    a: 1\n    b: 2\n    c: 3\n    d: 4\n]"},
      {"m: #[1 one 2.5 two] reduce [m/1 select m 2.5]", "[one two]"},
      {"#[a 1 a 2]", "#[\n    a: 2\n]"},
      {"type? pick [#[a 1]] 1", "map!"},
      {"to map! [x 1]", "#[\n    x: 1\n]"},
      {"make map! 10", "#[]"},
      {"length? make map! 0.5", "0"},
      {"m: #[a 1] n: make map! m n/a: 2 m/a", "1"},
      {"make map! [a 1 b]", eval_error_text(err::script::INVALID_ARG)},
      {"make map! [[1] 2]", eval_error_text(err::script::INVALID_PATH)},
      {"make map! [a 1 #(none) 2]", eval_error_text(err::script::INVALID_PATH)},
      {"to map! 3", eval_error_text(err::script::BAD_TO_ARG)},
      {"make map! \"a\"", eval_error_text(err::script::BAD_TO_ARG)},
  });
}

// The scanner rejects what make would: an odd count, a key of another type.
TEST(Map, LiteralsWithBadPairsDoNotLoad) {
  for (const char* text : {"#[a 1 b]", "#[a 1 [b] 2]"})
    EXPECT_EQ(test::raised([&] { test::source(text); }), test::error_name(err::syntax::INVALID))
        << text;
}

// A size that would wrap into a small allocation raises instead.
TEST(Map, SizesOutsideTheirRangeRaise) {
  check({
      {"make map! -1", eval_error_text(err::script::OUT_OF_RANGE)},
      {"make map! -0.5", eval_error_text(err::script::OUT_OF_RANGE)},
      {"make map! 2147483647", eval_error_text(err::internal::NO_MEMORY)},
      {"make map! 1e300", eval_error_text(err::internal::NO_MEMORY)},
      {"make map! 0.0 / 0.0", eval_error_text(err::script::BAD_MAKE_ARG)},
  });
}

TEST(Map, LookupIgnoresCaseUnlessAsked) {
  check({
      {"m: make map! [a 1 \"b\" 2] reduce [select m 'a select m to set-word! 'a]", "[1 1]"},
      {"m: make map! [a 1 \"b\" 2] reduce [select m \"B\" select/case m \"B\"]", "[2 none]"},
      {"m: make map! [a 1 \"b\" 2] reduce [m/A m/b m/c]", "[1 none none]"},
      {"m: make map! [a 1] find m 'a", "a"},
      {"m: make map! [\"Key\" 1] find m \"KEY\"", "\"Key\""},
      {"m: make map! [\"Key\" 1] find/case m \"KEY\"", "none"},
      {"m: make map! [] put m \"A\" 1 put m \"a\" 2 m", "#[\n    \"A\" 2\n]"},
      {"m: make map! [] put/case m \"A\" 1 put/case m \"a\" 2 length? m", "2"},
      {"m: make map! [] m/x: 5 m/X: 6 m", "#[\n    x: 6\n]"},
      {"m: make map! [] put m [1] 2", eval_error_text(err::script::INVALID_PATH)},
  });
}

// String keys are stored as copies: changing the caller's string leaves the key.
TEST(Map, StringKeysAreCopiedWhenStored) {
  check({
      {"s: \"k\" m: make map! [] put m s 1 append s \"x\" reduce [select m \"k\" s]",
       "[1 \"kx\"]"},
      {"s: next \"xk\" m: make map! [] put m s 1 find m \"k\"", "\"k\""},
  });
}

TEST(Map, ARemovedPairComesBackInItsPlace) {
  check({
      {"m: make map! [a 1 b 2] remove/key m 'a m", "#[\n    b: 2\n]"},
      {"m: make map! [a 1 b 2] remove/key m 'a reduce [length? m select m 'a find m 'a]",
       "[1 none none]"},
      {"m: make map! [a 1 b 2] remove/key m 'a m/a: 3 reduce [length? m m]",
       "[2 #[\n    a: 3\n    b: 2\n]]"},
      {"m: make map! [a 1 b 2] remove/key m 'a put m 'a 4 keys-of m", "[a b]"},
      {"m: make map! [a 1] remove/key m 'z length? m", "1"},
      {"m: make map! [a 1] remove/key m 'a remove/key m 'a length? m", "0"},
      // Only the key as stored removes the pair: a variant of its case or type
      // that select finds leaves it.
      {"m: make map! [\"Key\" 1 b 2] remove/key m \"KEY\" m",
       "#[\n    \"Key\" 1\n    b: 2\n]"},
      {"m: make map! [\"Key\" 1 b 2] remove/key m \"Key\" m", "#[\n    b: 2\n]"},
      {"m: make map! [a 1 b 2] remove/key m 'A m", "#[\n    a: 1\n    b: 2\n]"},
      {"m: make map! [a 1 b 2] remove/key m quote :a remove/key m quote 'b m", "#[]"},
      {"m: make map! [%f 1] remove/key m \"f\" remove/key m <f> m", "#[\n    %f 1\n]"},
      {"m: make map! [a 1] remove m", eval_error_text(err::script::MISSING_ARG)},
      {"m: make map! [a 1 b 2] clear m reduce [length? m m/a]", "[0 none]"},
      {"m: make map! [a 1 b 2] clear m m/c: 1 m", "#[\n    c: 1\n]"},
  });
}

TEST(Map, MoldAndForm) {
  check({
      {"make map! []", "#[]"},
      {"mold make map! [a 1]", "\"#[^/    a: 1^/]\""},
      {"mold/flat make map! [a 1 b 2]", "\"#[a: 1 b: 2]\""},
      {"mold/only make map! [a 1 b 2]", "\"a: 1^/b: 2\""},
      {"form make map! [a 1 b \"x\"]", "{a: 1\nb: \"x\"}"},
      {"#[a #[b 2]]", "#[\n    a: #[\n        b: 2\n    ]\n]"},
      {"m: make map! [a 1] m/me: m m", "#[\n    a: 1\n    me: #[...]\n]"},
      {"m: make map! [a 1] m/me: m form m", "\"a: 1^/me: #[...]\""},
  });
}

TEST(Map, ReflectionAndConversion) {
  check({
      {"m: make map! [a 1 \"s\" 2 3 c] remove/key m \"s\" keys-of m", "[a 3]"},
      {"m: make map! [a 1 \"s\" 2 3 c] remove/key m \"s\" values-of m", "[1 c]"},
      {"m: make map! [a 1 b 2] body-of m", "[\n    a: 1\n    b: 2\n]"},
      {"m: make map! [a 1 b 2] to block! m", "[\n    a: 1\n    b: 2\n]"},
      {"keys-of make map! []", "[]"},
      {"find to hash! make map! [a 1 b 2] 2", "make hash! [2]"},
      {"to map! make hash! [a 1]", "#[\n    a: 1\n]"},
      {"reflect make map! [a 1] 'class", eval_error_text(err::internal::NOT_DONE)},
  });
}

TEST(Map, ForeachSkipsRemovedPairs) {
  check({
      {"m: make map! [a 1 b 2 c 3] remove/key m 'b out: copy [] "
       "foreach [k v] m [append out reduce [k v]] out",
       "[a 1 c 3]"},
      {"m: make map! [a 1 b 2] remove/key m 'a out: copy [] "
       "foreach x m [append out x] out",
       "[b 2]"},
      {"m: make map! [a 1] out: copy [] foreach [k v w] m [append out reduce [k v w]] out",
       "[a 1 none]"},
      {"m: make map! [] n: 0 foreach [k v] m [n: n + 1] n", "0"},
      {"m: make map! [a 1] foreach [k 1] m []", eval_error_text(err::script::INVALID_ARG)},
  });
}

TEST(Map, ExtendAddsAndSets) {
  check({
      {"m: make map! [a 1] extend m [b 2 a 3]", "#[\n    a: 3\n    b: 2\n]"},
      {"m: make map! [\"a\" 1] extend m [\"A\" 2] m", "#[\n    \"a\" 2\n]"},
      {"m: make map! [\"a\" 1] extend/case m [\"A\" 2] length? m", "2"},
      {"m: make map! [a 1] extend m make map! [c 3] keys-of m", "[a c]"},
      {"m: make map! [a 1] remove/key m 'a extend m [a 5] m", "#[\n    a: 5\n]"},
      {"m: make map! [] extend m [a]", eval_error_text(err::script::INVALID_ARG)},
      {"extend make object! [] [a 1]", eval_error_text(err::internal::NOT_DONE)},
  });
}

TEST(Map, ComparisonAndCopies) {
  check({
      {"equal? make map! [a 1 b 2] make map! [b 2 a 1]", "true"},
      {"equal? make map! [\"a\" 1] make map! [\"A\" 1]", "true"},
      {"strict-equal? make map! [\"a\" 1] make map! [\"A\" 1]", "false"},
      {"equal? make map! [a 1] make map! [a 2]", "false"},
      {"equal? make map! [a 1] make map! [a 1 b 2]", "false"},
      {"equal? make map! [] make map! []", "true"},
      {"m: make map! [a 1] same? m copy m", "false"},
      {"m: make map! [a 1] same? m m", "true"},
      {"m: make map! [a 1] m/me: m n: make map! [a 1] n/me: n m = n", "true"},
      {"m: make map! [a [1]] n: copy m append n/a 2 m/a", "[1 2]"},
      {"m: make map! [a [1]] n: copy/deep m append n/a 2 m/a", "[1]"},
      {"m: make map! [a 1 b 2] remove/key m 'a n: copy m n/a: 5 reduce [m/a n]",
       "[none #[\n    a: 5\n    b: 2\n]]"},
  });
}

// Text keys against a plain reference, in every character width: random texts of
// ASCII letters and digits, Latin-1 letters (two whose upper case lies past a byte),
// Greek with its final sigma and a supplementary-plane letter, 0 to 19 characters
// long (a text is hashed eight characters a step). Keys are put without /case, each
// in a random width no narrower than it needs; then every key, and texts never put,
// are looked up in another width with each character's case changed at random:
// without /case a key is found whatever its case and width, with /case only as put.
// Then case variants put with /case become keys of their own.
TEST(Map, TextKeysAgreeWithAReferenceInEveryWidthAndCase) {
  const std::u32string alphabet = U"aAbBzZ09-_\u00E9\u00C9\u00DF\u00FF\u00B5\u03C3\u03A3\u03C2\U00010428";
  std::mt19937 random(68);
  auto below = [&](size_t n) { return size_t(random() % uint32_t(n)); };
  auto random_text = [&] {
    std::u32string t(below(20), U' ');
    for (char32_t& c : t) c = alphabet[below(alphabet.size())];
    return t;
  };
  auto folded = [](const std::u32string& t) {
    std::u32string f;
    for (char32_t c : t) f += char32_t(case_folding::to_upper_char(c));
    return f;
  };
  auto recased = [&](const std::u32string& t) {
    std::u32string r;
    for (char32_t c : t) r += char32_t(case_folding::change_char(c, below(2) == 0));
    return r;
  };
  // The text in a random width that holds it.
  auto stored = [&](const std::u32string& t) {
    uint32_t needed = 1;
    for (char32_t c : t) needed = std::max(needed, c > 0xFFFF ? 4u : c > 0xFF ? 2u : 1u);
    std::vector<uint32_t> widths;
    for (uint32_t u : {1u, 2u, 4u})
      if (u >= needed) widths.push_back(u);
    return test::text_of_unit(t, widths[below(widths.size())]);
  };

  Cell cells[3] = {test::eval_value("make map! []"), values::none, values::none};
  test::HeldCells held(cells, 3);
  Cell& map = cells[0];
  Cell& key = cells[1];
  auto put = [&](const std::u32string& t, int32_t v, bool case_) {
    key = stored(t);
    Cell value = values::integer(v);
    actions::put_typed(&map, &key, &value, case_);
  };
  auto select = [&](const std::u32string& t, bool case_) {
    key = stored(t);
    Cell m = map;
    Cell found = *actions::select_typed(&m, &key, {.case_ = case_});
    return found.is(T_INTEGER) ? cell::get_int(&found) : -1;
  };

  std::map<std::u32string, int32_t> by_fold;   // folded text -> value
  std::map<std::u32string, std::u32string> spelling;   // folded text -> the key as put
  for (int32_t i = 0; i < 600; i++) {
    std::u32string t = random_text();
    put(t, i, false);
    by_fold[folded(t)] = i;
    spelling.emplace(folded(t), t);   // a later case variant sets the value only
  }
  ASSERT_EQ(hashtable::record(map.w3)->size, int32_t(by_fold.size()));
  for (const auto& [fold, value] : by_fold) {
    const std::u32string& as_put = spelling[fold];
    ASSERT_EQ(select(recased(as_put), false), value) << test::mold(key);
    ASSERT_EQ(select(as_put, true), value) << test::mold(key);
    std::u32string other = recased(as_put);
    ASSERT_EQ(select(other, true), other == as_put ? value : -1) << test::mold(key);
  }
  for (int32_t i = 0; i < 300; i++) {
    std::u32string t = random_text() + U"!";
    if (!by_fold.count(folded(t))) ASSERT_EQ(select(t, false), -1) << test::mold(key);
  }

  // Case variants put with /case: each is found as itself with /case.
  std::map<std::u32string, int32_t> exact;
  for (const auto& [fold, value] : by_fold) exact[spelling[fold]] = value;
  for (int32_t i = 0; i < 300; i++) {
    std::u32string t = recased(spelling[std::next(by_fold.begin(), below(by_fold.size()))->first]);
    put(t, 1000 + i, true);
    exact[t] = 1000 + i;
  }
  ASSERT_EQ(hashtable::record(map.w3)->size, int32_t(exact.size()));
  for (const auto& [text, value] : exact) ASSERT_EQ(select(text, true), value) << test::mold(key);
}

// The cells of the map's pair block, holes included, and its bucket count.
int32_t pair_block_cells(const char* map_word) {
  Cell map = test::eval_value(map_word);
  return int32_t(memory::buffer_of(hashtable::record(map.w3)->block)->cell_count());
}
int32_t bucket_count(const char* map_word) {
  return hashtable::record(test::eval_value(map_word).w3)->buckets;
}

// A cache that adds ever new keys and drops old ones keeps a block and buckets of
// the size of what it holds, not of every key it ever held: once most pairs are
// removed ones, a new key finds them dropped rather than the map grown. What readers
// see (contents, order, lookups, copies, equality) is what it would be without.
TEST(Map, PutsAndRemovalsOfNewKeysKeepTheMapBounded) {
  struct Case {
    const char* key;   // the key of round i
  };
  for (Case c : {Case{"i"}, Case{"rejoin [\"k\" i]"}, Case{"to-word rejoin [\"w\" i // 1000]"}}) {
    SCOPED_TRACE(c.key);
    std::string key_of = std::string("key-of: func [i] [") + c.key + "]";
    test::eval(key_of);
    test::eval(
        "m: make map! [] proto: make object! [n: 0] "
        "repeat i 5000 [put m key-of i make proto [n: i] "
        "if i > 50 [remove/key m key-of i - 50]]");
    EXPECT_EQ(test::eval("length? m"), "50");
    EXPECT_LE(pair_block_cells("m"), 16 * 2 * 50);
    EXPECT_LE(bucket_count("m"), 16 * 50);
    // The live pairs in the order they were put, each key with its own value.
    EXPECT_EQ(test::eval("n: 4950 all collect [foreach [k v] m [keep k = key-of n: n + 1 "
                         "keep v/n = n]]"),
              "true");
    EXPECT_EQ(test::eval("n: 4950 foreach k keys-of m [if k <> key-of n: n + 1 [break/return k]]"
                         " n"),
              "5000");
    EXPECT_EQ(test::eval("reduce [select m key-of 4950 get in select m key-of 4951 'n]"),
              "[none 4951]");
    EXPECT_EQ(test::eval("c: copy m reduce [c = m length? body-of c]"), "[true 100]");
  }
  // A key whose removed pair was dropped comes back as a new key, at the end.
  check({
      {"m: make map! [a 1 b 2] remove/key m 'a "
       "repeat i 1000 [put m i i remove/key m i] put m 'a 3 m",
       "#[\n    b: 2\n    a: 3\n]"},
  });
}

// A foreach walks the block by position, so no new key compacts the map while a
// walk is under way: a body that removes the pair it was given and puts a new key
// (most pairs soon removed ones) walks every pair, the new ones too, as it always
// did. A walk left early keeps the map from compacting from then on (it grows as
// before); one run to its end lets it compact again.
TEST(Map, NoCompactionUnderAWalk) {
  check({
      // A single word is given keys and values in turn; a value whose pair the
      // body removed is skipped, not given as a cell that holds nothing.
      {"m: make map! [1 10 2 20 3 30] seen: copy [] "
       "foreach x m [append seen x if x = 2 [remove/key m 2]] seen",
       "[1 10 2 3 30]"},
      {"m: make map! [1 10 2 20 3 30 4 40] steps: 0 "
       "foreach [k v] m [steps: steps + 1 if k < 3000 [remove/key m k put m k + 4 v]] "
       "reduce [steps length? m keys-of m values-of m]",
       "[3003 4 [3000 3001 3002 3003] [40 10 20 30]]"},
      {"m: make map! [] repeat i 10 [put m i i] foreach [k v] m [if k = 3 [break]] "
       "repeat i 5000 [put m i + 10 i remove/key m i] reduce [length? m keys-of m]",
       "[10 [5001 5002 5003 5004 5005 5006 5007 5008 5009 5010]]"},
  });
  EXPECT_GT(pair_block_cells("m"), 5000);   // the walk left by break: no compaction
  test::eval("m: make map! [] repeat i 10 [put m i i] foreach [k v] m [] "
             "repeat i 5000 [put m i + 10 i remove/key m i]");
  EXPECT_LE(pair_block_cells("m"), 16 * 2 * 10);
}

// A map made with room for n pairs takes n keys without rehashing.
TEST(Map, MadeWithASizeTakesThatManyKeysWithoutGrowing) {
  Cell map = test::eval_value("m: make map! 1000");
  int32_t buckets = hashtable::record(map.w3)->buckets;
  test::eval("repeat i 1000 [put m rejoin [\"k\" i] i]");
  EXPECT_EQ(hashtable::record(test::eval_value("m").w3)->buckets, buckets);
  EXPECT_EQ(test::eval("length? m"), "1000");
}

}  // namespace
}  // namespace zol
