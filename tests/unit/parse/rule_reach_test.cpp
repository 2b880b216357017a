// What a parse rule can do to its input besides matching it: replace/all keeps its
// one pass for rules of keywords, values, sub-rules and code that cannot see the
// series, and sees every rule whose code could (through the series' words, the
// positions parse sets, a function called at each match) or that changes or moves
// its input itself.
#include <gtest/gtest.h>

#include <string>

#include "parse/rule_reach.h"
#include "support.h"

namespace zol {
namespace {

// A case sets `s` (the series), `rule` and `each` (what runs at each match, or none)
// in an object of its own; answers whether the walk may be seen.
bool may_be_seen(const std::string& setup, bool lists_inside = false) {
  Cell c = test::eval_value("c: context [each: none " + setup +
                            "] reach-case: reduce [c/s :c/rule :c/each]");
  EXPECT_EQ(c.type(), T_BLOCK);
  const Cell* cells = memory::buffer_of(series_cell::node(&c))->cells();
  std::span<const Cell> each;
  if (!cells[2].is(T_NONE)) each = {cells + 2, 1};
  return parse::walk_may_be_seen(cells[0], cells[1], each, lists_inside);
}

TEST(RuleReach, RulesThatCannotSeeTheSeries) {
  for (const char* setup : {
           "s: \"a,b\" rule: [\",\"]",
           "s: \"a,b\" rule: charset \",;\"",
           "s: \"a,b\" rule: none each: does [\"-\"]",
           "s: \"a,b\" rule: [some [to \",\" thru \",\"] | skip end]",
           "s: \"a,b\" digits: charset \"0123456789\" sub: [some digits] rule: [sub | \",\"]",
           "s: \"a,b\" rule: [copy x to \",\" set y skip]",
           "s: \"a,b\" rule: [p: \",\"]",
           "s: \"a,b\" n: 0 rule: [\",\" (n: n + 1)]",
           "s: \"a,b\" n: 0 rule: [p: \",\"] each: does [n: n + 1]",
           "s: \"a,b\" rule: [collect [keep \",\"]]",
           "s: \"a,b\" rule: [\",\" if (true)]",
           "s: [a (b)] rule: [quote (length? s)]",
           "s: [a b] t: [1 2] rule: [set x word! (find t x)]",
           "s: \"a,b\" r: [r \",\" | \";\"] rule: r",
       }) {
    EXPECT_FALSE(may_be_seen(setup)) << setup;
  }
}

TEST(RuleReach, EveryWayToTheSeriesIsSeen) {
  for (const char* setup : {
           // code reading the series, in a paren, a sub-rule, a word's paren, or called
           // at each match
           "s: \"a,b\" rule: [\",\" (length? s)]",
           "s: \"a,b\" sub: [\",\" (length? s)] rule: [sub]",
           "s: \"a,b\" code: to paren! [length? s] rule: [\",\" code]",
           "s: \"a,b\" rule: [\",\"] each: does [length? s]",
           "s: \"a,b\" rule: none each: does [length? s]",
           "s: \"a,b\" f: does [length? s] rule: [\",\" if (f > 1)]",
           // the positions parse sets, read by the code
           "s: \"a,b\" rule: [p: \",\" (index? p)]",
           "s: \"a,b\" rule: [p: \",\"] each: does [index? p]",
           // the values parse sets, when they lead to the series
           "s: [a b] t: reduce [s] rule: [set x word! (x)] each: does [first t]",
           // code the look cannot see through
           "s: \"a,b\" rule: [\",\" (do [1])]",
           // the rule changes its input, moves it to a word's position, or names the
           // series
           "s: \"a,b\" rule: [remove \",\"]",
           "s: \"a,b\" rule: [\",\" insert \"+\"]",
           "s: \"a,b\" rule: [change \",\" \";\"]",
           "s: \"a,b\" p: s rule: [\",\" :p]",
           "s: [a b] rule: [into s]",
           "s: [a b] out: [] rule: [collect into s keep skip]",
       }) {
    EXPECT_TRUE(may_be_seen(setup)) << setup;
  }
}

// Lists inside the series are changed as their own walks end: any code might reach
// one of them, so any code counts; a rule without code does not.
TEST(RuleReach, CodeOverListsInsideTheSeries) {
  EXPECT_TRUE(may_be_seen("s: [a [a]] rule: [quote a] each: does [0]", true));
  EXPECT_TRUE(may_be_seen("s: [a [a]] n: 0 rule: [quote a (n: n + 1)]", true));
  EXPECT_FALSE(may_be_seen("s: [a [a]] rule: [quote a]", true));
}

}  // namespace
}  // namespace zol
