// The words the parse dialect reads as keywords wherever they stand in a rule,
// whatever they are bound to: the engine dispatches on them, and the look at what a
// rule can reach (rule_reach.h) tells them from the words whose values are rules.
#pragma once
#include "runtime/cell/cell.h"

namespace zol::parse {

enum class Keyword {
  NOT_ONE, BAR, SKIP, ANY, SOME, OPT, WHILE, TO, THRU, COPY, SET, NOT, AHEAD, INTO, REMOVE,
  INSERT, CHANGE, COLLECT, KEEP, END, IF, QUOTE, CASE, FAIL, BREAK, REJECT, NONE,
};

// The keyword a word! names (by its symbol, in any case), NOT_ONE for any other cell.
Keyword keyword_of(const Cell& word);

}  // namespace zol::parse
