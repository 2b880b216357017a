// The words the parse dialect reads as keywords wherever they stand in a rule,
// whatever they are bound to: the engine dispatches on them, and the look at what a
// rule can reach (rule_reach.h) tells them from the words whose values are rules.
// Inline: the engine asks at every rule element.
#pragma once
#include "runtime/cell/cell.h"
#include "runtime/core/symbol.h"
#include "runtime/core/words.h"

namespace zol::parse {

enum class Keyword {
  NOT_ONE, BAR, SKIP, ANY, SOME, OPT, WHILE, TO, THRU, COPY, SET, NOT, AHEAD, INTO, REMOVE,
  INSERT, CHANGE, COLLECT, KEEP, END, IF, QUOTE, CASE, FAIL, BREAK, REJECT, NONE,
};

struct KeywordEntry {
  const uint32_t* symbol;
  Keyword keyword;
};

inline const KeywordEntry KEYWORDS[] = {
    {&words::bar, Keyword::BAR},         {&words::skip, Keyword::SKIP},
    {&words::any, Keyword::ANY},         {&words::some, Keyword::SOME},
    {&words::opt, Keyword::OPT},         {&words::while_, Keyword::WHILE},
    {&words::to, Keyword::TO},           {&words::thru, Keyword::THRU},
    {&words::copy, Keyword::COPY},       {&words::set, Keyword::SET},
    {&words::not_, Keyword::NOT},        {&words::ahead, Keyword::AHEAD},
    {&words::into, Keyword::INTO},       {&words::remove, Keyword::REMOVE},
    {&words::insert, Keyword::INSERT},   {&words::change, Keyword::CHANGE},
    {&words::collect, Keyword::COLLECT}, {&words::keep, Keyword::KEEP},
    {&words::end, Keyword::END},         {&words::if_, Keyword::IF},
    {&words::quote, Keyword::QUOTE},     {&words::case_, Keyword::CASE},
    {&words::fail, Keyword::FAIL},       {&words::break_, Keyword::BREAK},
    {&words::reject, Keyword::REJECT},   {&words::none_, Keyword::NONE},
};

// The keyword a word! names (by its symbol, in any case), NOT_ONE for any other cell.
inline Keyword keyword_of(const Cell& word) {
  if (!word.is(T_WORD)) return Keyword::NOT_ONE;
  uint32_t symbol = symbol::resolve(word_cell::symbol(&word));
  for (const KeywordEntry& k : KEYWORDS)
    if (*k.symbol == symbol) return k.keyword;
  return Keyword::NOT_ONE;
}

}  // namespace zol::parse
