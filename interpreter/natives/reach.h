// What a loop's body can reach: whether anything that runs while a loop runs could
// observe a given series.
//
// remove-each compacts a series in one pass only when nothing during the loop can
// see the series between its steps, where it holds what the pass has not yet put
// in place (loops.cpp). The answer is decided once, before the loop, by looking at
// everything the body can lead to: the words of the body and of every list inside
// it, the values those words have now, everything those values hold, and the
// values the loop's words will be given. A body is blind to the series when, all
// that looked at, nothing refers to the series and nothing could run code the look
// cannot see through:
// - every callable met is a function! (or an operator made from one), whose body
//   is looked at in turn, as the bodies of the functions it calls are, or a
//   native, action, operator or routine known to keep to its arguments (below);
//   any other native may run or reach anything;
// - no error, port, handle, event or image is met (their fields, actors and stores
//   are not looked into), nor an object with change handlers, nor a series whose
//   owner hears its edits (an object's fields are looked at as a list's values
//   are);
// - no word met is bound in an object with change handlers (setting it runs code),
//   nor is the loop's own word;
// - no traced run is active (the tracer runs code at every step).
// A native keeps to its arguments when, given values that cannot reach the series,
// it reads and changes only them, evaluates no code but blocks given to it, runs no
// function!, looks up no word by its name and makes no word: then every value the
// body makes or changes stays among values that cannot reach the series, step after
// step. `do`, `reduce`, `compose`, `get`, `set`, `in`, `bind`, `load`, `make`,
// `to`, `type?` (its /word answer is a word to evaluate), `parse`, `print`, `try`,
// the port actions and the word makers are not among them.
//
// The look is bounded: past a budget that grows with the series, the answer is
// that the body may see it, so a large structure the body can reach costs at most
// that much time, and the loop then removes each value where it stands.
//
// replace/all asks the same of the code it runs while it walks a series (its value
// when that is a function called at each match, the parens of its parse rule):
// whether that code could see the series, given the words the walk sets as it goes.
#pragma once
#include <span>

#include "runtime/cell/cell.h"

namespace zol::natives {

// Whether running `body` again and again, with `words` (a word or a block of
// words) set to the values of `series` from its position on, could observe
// `series` (or run code that could).
bool body_may_observe(const Cell& body, const Cell& words, const Cell& series);

// Code that runs, each piece perhaps many times and in any order, while a series is
// walked: lists of code and callables, and the words the walk sets meanwhile, to
// the series itself at some position (parse's set-words) or to its values.
struct CodeAround {
  std::span<const Cell> code;
  std::span<const Cell> position_words;
  std::span<const Cell> value_words;
};

// Whether any of that code could observe `series` (or run code that could).
bool code_may_observe(const Cell& series, const CodeAround& code);

}  // namespace zol::natives
