// What a loop's body can reach: the common bodies of remove-each (natives,
// operators and type predicates on the loop's words, other series searched, the
// functions they call) are blind to the loop's series, and every way of reaching
// it, or of running code that could, is seen.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/natives/reach.h"
#include "interpreter/trace.h"
#include "support.h"

namespace zol {
namespace {

// A case sets what it needs, in an object of its own, from which the global
// `reach-case` holds [body words series] while the answer is asked; answers whether
// the body may observe the series.
bool may_observe(const std::string& setup) {
  Cell c = test::eval_value("c: context [" + setup +
                            "] reach-case: reduce [c/body c/words c/s]");
  EXPECT_EQ(c.type(), T_BLOCK);
  const Cell* cells = memory::buffer_of(series_cell::node(&c))->cells();
  return natives::body_may_observe(cells[0], cells[1], cells[2]);
}

struct Case {
  const char* setup;
  bool observes;
};

TEST(Reach, CommonBodiesAreBlindToTheSeries) {
  for (Case c : std::initializer_list<Case>{
           {"s: [1 2 3] words: 'x body: [even? x]", false},
           {"s: [1 2 3] words: 'x body: [x > 3]", false},
           {"s: [1 2 3] t: [9 8] words: 'x body: [find t x]", false},
           {"s: [1 2 3] t: [9 8] words: 'x body: [not find/case next t x]", false},
           {"s: [1 2 3] words: 'x body: [all [integer? x x // 2 = 0]]", false},
           {"s: [1 2 3] words: 'x n: 0 body: [either none? x [true] [n: n + 1 zero? x]]", false},
           {"s: [1 2 3 4] words: [x y] body: [x = y]", false},
           {"s: [[a 1] [b 2]] words: 'x body: [x/1 = 'a]", false},
           {"s: \"abc\" words: 'c body: [find \"aeiou\" c]", false},
           {"s: \"abc\" v: charset \"ab\" words: 'c body: [find v c]", false},
           {"s: #{0102} words: 'b body: [b = 1]", false},
           {"s: [1 2 3] m: make map! [1 a] words: 'x body: [select m x]", false},
           {"s: [1 2 3] t: [[1] [2 [3]]] words: 'x body: [find first t x]", false},
           {"s: reduce [make object! [n: 1] make object! [n: 2 t: [3]]] words: 'x"
            " body: [x/n > 1]",
            false},
           {"s: [1 2 3] o: make object! [n: 1] words: 'x body: [x > o/n]", false},
           // words that refer to each other are each looked at once
           {"s: [1 2 3] a: 'b b: 'a words: 'x body: [x = a]", false},
           // many words and deep lists, each looked at once
           {"s: [1 2 3] repeat i 40 [set to-word rejoin [\"w\" i] i] words: 'x"
            " body: load \"x > w1 + w2 + w3 + w4 + w5 + w6 + w7 + w8 + w9 + w10 + w11 + w12"
            " + w13 + w14 + w15 + w16 + w17 + w18 + w19 + w20 + w21 + w22 + w23 + w24 + w25"
            " + w26 + w27 + w28 + w29 + w30 + w31 + w32 + w33 + w34 + w35 + w36 + w37 + w38"
            " + w39 + w40 + w1\"",
            false},
           {"s: [1 2 3] t: [1] loop 40 [t: reduce [t 2 t]] words: 'x body: [find t x]", false},
           // the loop's word may hold anything now: the loop sets it
           {"s: [1 2 3] x: s words: 'x body: [x > 1]", false},
           // functions whose bodies are blind, and the functions they call
           {"s: [1 2 3] f: func [v] [v > 1] words: 'x body: [f x]", false},
           {"s: [1 2 3] f: func [v] [even? v] g: func [v /twice] [either twice [f v * 2] [f v]]"
            " words: 'x body: [g/twice x]",
            false},
           {"s: [1 2 3] fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]] words: 'x"
            " body: [odd? fib x]",
            false},
           {"s: [1 2 3] n: 0 f: func [v /local m] [m: v * 2 n: n + m] words: 'x body: [f x]", false},
           {"s: [1 2 3] g: make op! func [a b] [a] words: 'x body: [x g 1]", false},
           {"s: [1 2 3] t: [2 1] f: func [a b] [a < b] words: 'x body: [sort/compare t :f]", false},
           {"s: [1 2 3] t: reduce [make object! [f: does [1]]] words: 'x body: [find t x]", false},
       }) {
    EXPECT_FALSE(may_observe(c.setup)) << c.setup;
  }
}

TEST(Reach, EveryWayToTheSeriesIsSeen) {
  for (Case c : std::initializer_list<Case>{
           // the series itself, by its word, another word, a path, a list holding it
           {"s: [1 2 3] words: 'x body: [(length? s) > 3]", true},
           {"s: [1 2 3] t: s words: 'x body: [(length? t) > 3]", true},
           {"s: [1 2 3] t: next s words: 'x body: [x > t/1]", true},
           {"s: [1 2 3] h: reduce ['s s] words: 'x body: [x > length? h/s]", true},
           {"s: [1 2 3] t: reduce [[1] reduce [s]] words: 'x body: [find t x]", true},
           {"s: [1 2 3] w: 's words: 'x body: [find [a] w]", true},
           {"s: \"abc\" t: s words: 'c body: [find t c]", true},
           {"s: [1 2 3] body: compose/only [find (s) x] words: 'x", true},
           {"s: [1 2 3] repeat i 40 [set to-word rejoin [\"v\" i] i] set to-word \"v40\" s"
            " words: 'x body: load \"x > v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + v10"
            " + v11 + v12 + v13 + v14 + v15 + v16 + v17 + v18 + v19 + v20 + v21 + v22 + v23"
            " + v24 + v25 + v26 + v27 + v28 + v29 + v30 + v31 + v32 + v33 + v34 + v35 + v36"
            " + v37 + v38 + v39 + first v40\"",
            true},
           {"s: [1 2 3] t: reduce [s] loop 40 [t: reduce [[0] t]] words: 'x body: [find t x]",
            true},
           // the loop's values: a series holding itself
           {"s: [1 2] append/only s s words: 'x body: [block? x]", true},
           // a function that reads it, however deep the call
           {"s: [1 2 3] f: func [v] [v < length? s] words: 'x body: [f x]", true},
           {"s: [1 2 3] g: does [length? s] f: func [v] [v < g] words: 'x body: [f x]", true},
           {"s: [1 2 3] o: make op! func [a b] [a < length? s] words: 'x body: [x o 0]", true},
           {"s: [1 2 3] p: make object! [f: func [v] [v < length? s]] words: 'x body: [p/f x]",
            true},
           // code the walk cannot see through, in the body or a function it calls
           {"s: [1 2 3] words: 'x body: [do [x > 1]]", true},
           {"s: [1 2 3] f: func [v] [do [v > 1]] words: 'x body: [f x]", true},
           {"s: [1 2 3] words: 'x body: [get 'x]", true},
           {"s: [1 2 3] words: 'x body: [print x]", true},
           {"s: [1 2 3] words: 'x body: [reduce [x]]", true},
           {"s: [1 2 3] words: 'x body: [type?/word x]", true},
           {"s: [1 2 3] t: reduce [make object! [u: s]] words: 'x body: [find t x]", true},
           {"s: reduce [make object! [n: 1 on-change*: func [w old new] []]] words: 'x"
            " body: [x/n > 1]",
            true},
           {"s: [1 2 3] t: reduce [make error! \"e\"] words: 'x body: [find t x]", true},
           // words whose set runs code: the loop's own and the body's
           {"o: make object! [x: 0 on-change*: func [w old new] []] s: [1 2 3]"
            " words: in o 'x body: [odd? 1]",
            true},
           {"o: make object! [n: 0 on-change*: func [w old new] []] s: [1 2 3] words: 'x"
            " body: bind [n: x] o",
            true},
           // a series whose owner hears its edits
           {"o: make object! [t: copy [1] on-deep-change*: func [o w t a n i p] []] t: o/t"
            " s: [1 2 3] words: 'x body: [append t x]",
            true},
           // more than the budget allows for a short series, in the body or in a
           // function it calls
           {"s: [1 2 3] big: append/dup copy [] 1 10000 words: 'x body: [find big x]", true},
           {"s: [1 2 3] f: func [v] append/dup copy [v] [+ 1] 5000 words: 'x body: [f x]", true},
       }) {
    EXPECT_TRUE(may_observe(c.setup)) << c.setup;
  }
}

TEST(Reach, ATracedRunSeesEverything) {
  test::ScopedHook<uint32_t> traced(trace::saved_tracing, 1);
  EXPECT_TRUE(may_observe("s: [1 2 3] words: 'x body: [even? x]"));
}

}  // namespace
}  // namespace zol
