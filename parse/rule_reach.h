// What a parse rule can do to its input besides matching it, for a caller that walks
// a series with the rule and wants no one to see the series meanwhile: replace/all
// gathers what the series will hold and puts it in once its walk ends, which only
// code running during the walk could tell from changes made match by match.
//
// The rule is looked through as the engine reads it: keywords as keywords, a word's
// value as the rule element it stands for, nested blocks as sub-rules. A rule may be
// seen through when it neither changes its input (insert, remove, change), nor moves
// it to a word's position (a get-word), nor names the series, and when its code (its
// parens) and the code run at each match could not observe the series, given that
// parse sets the rule's set-words to positions in it and the words after set and
// copy to its values (interpreter/natives/reach.h decides that).
#pragma once
#include <span>

#include "runtime/cell/cell.h"

namespace zol::parse {

// Whether walking `series` with `rule` (a parse rule, or a value matched as it
// stands), running `at_each_match` (functions or code) at each match, could be seen:
// by the rule's code, by that code, or by the rule itself. With `lists_inside` the
// walk goes into the lists the series holds, each changed when its own walk ends:
// any code may reach one of those, so any code at all counts as seeing.
bool walk_may_be_seen(const Cell& series, const Cell& rule, std::span<const Cell> at_each_match,
                      bool lists_inside);

}  // namespace zol::parse
