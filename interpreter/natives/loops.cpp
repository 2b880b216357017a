// The loops: while, until, loop, repeat, forever, foreach, forall and remove-each.
//
// Each opens a loop frame above its arguments; break and continue unwind to it.
// The body is evaluated in that frame, so its last value (or the value given to
// break/return) is the frame's result, which the loop hands to its own frame when
// it closes. An exit the loop does not take has already closed the loop frame, and
// the loop returns at once.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "runtime/core/actions.h"
#include "interpreter/eval.h"
#include "interpreter/flat/flat.h"
#include "interpreter/interpreter.h"
#include "interpreter/natives/natives.h"
#include "interpreter/natives/natives_internal.h"
#include "interpreter/natives/reach.h"
#include "runtime/core/context.h"
#include "runtime/core/datatype.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/number.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/memory/memory.h"

namespace zol::natives {
namespace {

enum class Step { DONE, CONTINUED, BROKE, LEFT };

using interpreter::LoopBlock;

// Runs `run` (one run of a loop's block) in the loop frame and tells how it ended.
// The step is the guard's answer rather than a variable its handlers write: such a
// variable lives in memory for the handlers' sake, and a loop's every step would
// store it.
template <class Run>
[[gnu::always_inline]] inline Step guarded(Run run) {
  Step step = exits::guard(
      exits::BREAK,
      [&] {
        run();
        return Step::DONE;
      },
      [](uint32_t code) {
        if (code == exits::BREAK) return Step::BROKE;
        if (code == exits::CONTINUE) return Step::CONTINUED;
        exits::pending = code;
        return Step::LEFT;
      });
  return exits::pending ? Step::LEFT : step;
}

// Evaluates a block once in the loop frame and tells how it ended. TEST runs the
// block as a condition, KEEP_NEAR leaves it the code near errors.
template <bool TEST = false, bool KEEP_NEAR = false>
[[gnu::always_inline]] inline Step run_once(LoopBlock& body) {
  return guarded([&] {
    if constexpr (TEST) body.test();
    else if constexpr (KEEP_NEAR) body.run_keeping_near();
    else body.run();
  });
}

void open_loop() {
  stack::mark_loop(nullptr);
  stack::set_result(&values::unset);
}

// How a loop's steps ended: an exit left the loop (its frame closed), break ended
// it, or its own test did.
enum class Ended { LEFT, BROKE, DONE };

// What flat code's hand-over inside a loop's body gives the loop's steps: the rest
// of that run of the body (null: none, the loop goes on with its next step).
using Rest = std::function<void()>;

// The end of a run of the body that `rest` finishes, as a run's step would end.
Step rest_of_run(const Rest* rest) { return rest ? guarded(*rest) : Step::CONTINUED; }

// Runs body in the open loop frame for as long as `more(body)` allows, after the
// rest of a run when one is given. With KEEP_NEAR, `more` gives the code near
// errors back before anything of its own that may raise an error or run code.
constexpr bool KEEPING_NEAR = true;
template <bool KEEP_NEAR = false, class More>
[[gnu::always_inline]] inline Ended steps(LoopBlock& body, const Rest* rest, More more) {
  if (rest) {
    Step step = guarded(*rest);
    if (step == Step::LEFT) return Ended::LEFT;
    if (step == Step::BROKE) return Ended::BROKE;
  }
  while (more(std::as_const(body))) {
    Step step = run_once<false, KEEP_NEAR>(body);
    if (step == Step::LEFT) return Ended::LEFT;
    if (step == Step::BROKE) return Ended::BROKE;
  }
  return Ended::DONE;
}

// The loop's end, unless an exit left it: its frame closed, its result handed to
// the loop's own frame. Answers whether the loop ended.
bool closed(Ended ended) {
  if (ended == Ended::LEFT) return false;
  stack::unwind_keep();
  return true;
}

// The tracked path of set_loop_word. It may raise an error or call a change
// handler, which are the loop's and not its body's: the code near errors is given
// back first. Out of line and given the value in registers, so that the common
// path does not store it.
[[gnu::noinline]] void set_loop_word_tracked(context::WordSetter& word, Cell value,
                                             const LoopBlock& body) {
  body.give_near_back();
  word.set_tracked(&value);
}

// Sets a loop's word for its next step.
[[gnu::always_inline]] inline void set_loop_word(context::WordSetter& word, const Cell& value,
                                                 const LoopBlock& body) {
  if (!word.set_untracked(&value)) [[unlikely]] set_loop_word_tracked(word, value, body);
}


// The units of a series' buffer (a block's counted without a division).
int32_t length_of(const Cell& series, const SeriesBuffer* b) {
  if (block::is_any_block(series.type())) return int32_t(b->cell_count());
  return int32_t(b->length());
}

// The value at a position of a series (none past its tail). Walking a series only
// reads it, through const access, so that a block that is also code keeps its
// prepared form.
Cell value_at(const Cell& series, int32_t index) {
  if (!series_cell::node(&series)) return values::none;   // an image without pixels
  const SeriesBuffer* b = series::buffer(&series);
  if (index < 0 || index >= length_of(series, b)) return values::none;
  if (block::is_any_block(series.type())) return b->cells()[index];
  return series::element_at(&series, b->head() + size_t(index) * b->unit());
}

bool at_tail(const Cell& series) {
  if (!series_cell::node(&series)) return true;
  return series_cell::head(&series) >= length_of(series, series::buffer(&series));
}

// The words a foreach or remove-each sets: a word, or a block of words (n > 0).
struct LoopWords {
  Cell words;
  int32_t count;

  explicit LoopWords(const Cell& w) : words(w), count(1) {
    if (!w.is(T_BLOCK)) return;
    count = block::length(&words);
    if (count < 1) fire(err::script::INVALID_ARG, &words);
  }
  // The words as counted at the loop's start (the body may change their block).
  LoopWords(const Cell& w, int32_t n) : words(w), count(n) {}

  // The j-th word, read again at each step: the body may change the block.
  const Cell* word(int32_t j) const {
    if (!words.is(T_BLOCK)) return &words;
    const SeriesBuffer* b = series::buffer(&words);
    return b->cells() + series_cell::head(&words) + j;
  }

  // Sets the words to the values at the series position and advances it by n;
  // false at the tail.
  bool step(Cell* series) {
    if (series->is(T_MAP)) return map::foreach_step(series, &words, count);
    if (count == 1 && block::is_any_block(series->type()))
      return step_block(series, [&](const Cell& value) { set_word(0, value); });
    if (at_tail(*series)) return false;
    int32_t at = series_cell::head(series);
    for (int32_t j = 0; j < count; j++) set_word(j, value_at(*series, at + j));
    series_cell::set_head(series, at + count);
    return true;
  }

  // Sets the j-th word as read now.
  void set_word(int32_t j, const Cell& value) {
    Cell w = *word(j);   // set may cache the word's binding in it: a copy
    if (!block::is_any_word(w.type())) fire(err::script::INVALID_ARG, &w);
    context::set(&w, &value);
  }

  // The same for one word over a block (the common foreach): natives.h's
  // block_step. Inline in the loop, which chooses it once: a series' type and the
  // count of words never change while it runs.
  template <class Set>
  [[gnu::always_inline]] bool step_block(Cell* series, Set set) {
    return block_step(series, set);
  }
};

// The condition's end, once no exit left it: break and continue have no loop to
// act on there, and its value says whether the body runs.
bool tested_true(Step tested) {
  if (tested != Step::DONE) fire(err::throw_::WHILE_COND);
  return logic::condition_true(stack::arguments);
}

// The loops' steps from a state, shared by the natives (which begin it) and flat
// code's hand-over (which goes on from the state its code kept: resume_loop). Each
// runs `rest` first when given, and leaves the loop's frame open unless an exit
// left it.

Ended loop_steps(int32_t count, int32_t begun, LoopBlock& body, const Rest* rest) {
  return steps<KEEPING_NEAR>(body, rest, [&](const LoopBlock&) { return begun++ < count; });
}

Ended repeat_steps(Cell word, int32_t count, int32_t given, LoopBlock& body, const Rest* rest) {
  context::WordSetter counter_word(&word);
  return steps<KEEPING_NEAR>(body, rest, [&](const LoopBlock& run) {
    if (given >= count) return false;
    set_loop_word(counter_word, values::integer(++given), run);
    return true;
  });
}

Ended forever_steps(LoopBlock& body, const Rest* rest) {
  return steps<KEEPING_NEAR>(body, rest, [](const LoopBlock&) { return true; });
}

Ended foreach_steps(LoopWords& words, Cell& series, LoopBlock& body, const Rest* rest) {
  if (words.count == 1 && block::is_any_block(series.type())) {
    if (words.words.is(T_BLOCK))
      return steps(body, rest, [&](const LoopBlock&) {
        return words.step_block(&series, [&](const Cell& value) { words.set_word(0, value); });
      });
    // A lone word (foreach takes no other) is the loop's own copy, where set may
    // cache the word's binding for the next steps.
    context::WordSetter word(&words.words);
    // The walked position in a copy of its own, which can stay in registers: the
    // general step below takes the address of `series`.
    Cell walked = series;
    return steps<KEEPING_NEAR>(body, rest, [&](const LoopBlock& run) {
      return words.step_block(&walked, [&](const Cell& value) { set_loop_word(word, value, run); });
    });
  }
  return steps(body, rest, [&](const LoopBlock&) { return words.step(&series); });
}

// after_run: a run of the body went before (the series advances first).
Ended forall_steps(const Cell& word, const Cell& start, bool after_run, LoopBlock& body,
                   const Rest* rest) {
  if (rest) {
    Step step = guarded(*rest);
    if (step == Step::LEFT) return Ended::LEFT;
    if (step == Step::BROKE) return Ended::BROKE;
  }
  if (!after_run && !forall_runs(word)) return Ended::DONE;
  for (;;) {
    if (after_run && !forall_next(word, start)) return Ended::DONE;
    after_run = true;
    Step step = run_once(body);
    if (step == Step::LEFT) return Ended::LEFT;
    if (step == Step::BROKE) return Ended::BROKE;
  }
}

// A continue goes straight to the next run, without the test.
Ended until_steps(LoopBlock& body, const Rest* rest) {
  Step step = rest_of_run(rest);
  for (;;) {
    if (step == Step::LEFT) return Ended::LEFT;
    if (step == Step::BROKE) return Ended::BROKE;
    if (step == Step::DONE && logic::condition_true(stack::arguments)) return Ended::DONE;
    step = run_once(body);
  }
}

// Forall's end: the word set back to its series as it was at the start, unless
// break ended the loop.
bool forall_closed(const Cell& word, const Cell& start, Ended ended) {
  if (ended == Ended::DONE) {
    Cell w = word;
    context::set(&w, &start);
  }
  return closed(ended);
}

}  // namespace

int32_t loop_count(Cell* count) {
  if (count->is(T_FLOAT)) *count = values::integer(number::get_int_from(count));
  return cell::get_int(count);
}

int32_t count_loop_words(const Cell& words) { return LoopWords{words}.count; }

Cell forall_start(const Cell& word) {
  Cell start = *interpreter::word_value(&word);
  if (start.is(T_UNSET)) fire(err::script::NO_VALUE, &word);
  if (!series::is_series(start.type())) {
    Cell name = context::add_global(words::forall);
    Cell type = values::of_datatype(start.type());
    Cell arg_word = context::add_global(words::word_);
    fire(err::script::EXPECT_ARG, &name, &type, &arg_word);
  }
  return start;
}

bool foreach_step(const Cell& words, int32_t count, Cell* position) {
  return LoopWords{words, count}.step(position);
}

bool forall_next(const Cell& word, const Cell& start) {
  Cell w = word;
  Cell now = *interpreter::word_value(&w);
  if (!series::is_series(now.type()) || series_cell::node(&now) != series_cell::node(&start))
    fire(err::script::BAD_LOOP_SERIES, &now);
  series_cell::set_head(&now, series_cell::head(&now) + 1);
  context::set(&w, &now);
  return forall_runs(w);
}

bool forall_runs(const Cell& word) { return !at_tail(*interpreter::word_value(&word)); }

bool resume_loop(LoopKind kind, const Cell& block, const Rest* rest) {
  Cell* first = stack::arguments;
  LoopBlock body(block);
  switch (kind) {
    case LoopKind::LOOP:
      return closed(loop_steps(cell::get_int(first - 2), cell::get_int(first - 1), body, rest));
    case LoopKind::REPEAT:
      return closed(
          repeat_steps(first[-3], cell::get_int(first - 2), cell::get_int(first - 1), body, rest));
    case LoopKind::FOREVER: return closed(forever_steps(body, rest));
    case LoopKind::FOREACH: {
      LoopWords words(first[-3], cell::get_int(first - 1));
      Cell series = first[-2];
      return closed(foreach_steps(words, series, body, rest));
    }
    case LoopKind::FORALL: {
      Cell word = first[-2];
      Cell start = first[-1];
      return forall_closed(word, start, forall_steps(word, start, true, body, rest));
    }
    case LoopKind::UNTIL: return closed(until_steps(body, rest));
  }
  return closed(Ended::DONE);
}

bool while_steps(WhileFrom from, const std::function<void()>* rest, bool flat_code) {
  Cell* first = stack::arguments;
  LoopBlock condition(first[-2]);
  LoopBlock body(first[-1]);
  bool test = from == WhileFrom::TEST;
  if (rest) {
    Step step = guarded(*rest);
    if (step == Step::LEFT) return false;
    if (test) {
      if (!tested_true(step)) return true;
      step = run_once(body);
      if (step == Step::LEFT) return false;
    }
    if (step == Step::BROKE) return true;
  }
  // Warm, the loop goes on as flat code (flat/flat.h) from its test: tried at once when
  // the code is made, made at the second step.
  for (int32_t steps = 0;; steps++) {
    if (flat_code) {
      switch (interpreter::flat::run_while(first, steps > 0)) {
        case interpreter::flat::LoopRun::RAN: return !exits::pending;
        case interpreter::flat::LoopRun::NEVER: flat_code = false; break;
        case interpreter::flat::LoopRun::NOT_NOW: break;
      }
    }
    Step tested = run_once<true>(condition);
    if (tested == Step::LEFT) return false;
    if (!tested_true(tested)) return true;
    Step step = run_once(body);
    if (step == Step::LEFT) return false;
    if (step == Step::BROKE) return true;
  }
}

void while_(NativeCall call) {
  open_loop();
  if (!while_steps(WhileFrom::TEST, nullptr, true)) return;
  stack::unwind();
  call.result(values::unset);
}

void until(NativeCall call) {
  Cell block = *call.arg(0);
  open_loop();
  LoopBlock body(block);
  closed(until_steps(body, nullptr));
}

void loop(NativeCall call) {
  int32_t n = loop_count(call.arg(0));
  Cell block = *call.arg(1);
  if (n <= 0) return call.result(values::none);
  open_loop();
  LoopBlock body(block);
  closed(loop_steps(n, 0, body, nullptr));
}

void repeat(NativeCall call) {
  Cell word = *call.arg(0);
  int32_t n = loop_count(call.arg(1));
  Cell block = *call.arg(2);
  if (n <= 0) return call.result(values::none);
  open_loop();
  LoopBlock body(block);
  closed(repeat_steps(word, n, 0, body, nullptr));
}

void forever(NativeCall call) {
  Cell block = *call.arg(0);
  open_loop();
  LoopBlock body(block);
  closed(forever_steps(body, nullptr));
}

void foreach(NativeCall call) {
  LoopWords words(*call.arg(0));
  Cell series = *call.arg(1);
  Cell block = *call.arg(2);
  open_loop();
  LoopBlock body(block);
  closed(foreach_steps(words, series, body, nullptr));
}

void forall(NativeCall call) {
  Cell word = *call.arg(0);
  Cell block = *call.arg(1);
  Cell start = forall_start(word);
  open_loop();
  LoopBlock body(block);
  forall_closed(word, start, forall_steps(word, start, false, body, nullptr));
}

namespace {

// Whether remove-each may compact the series in one pass: its units move as bytes
// (a block, a text, a binary), no table indexes them (hash!) and no owner hears its
// edits one by one.
bool compacts_in_one_pass(const Cell& series) {
  uint8_t type = series.type();
  bool plain_units = (block::is_any_block(type) && type != T_HASH) ||
                     series::is_any_string(type) || type == T_BINARY;
  if (!plain_units || !series_cell::node(&series) || series::owned(&series)) return false;
  int32_t head = series_cell::head(&series);
  return head >= 0 && head <= series::buffer_length(&series);
}

// One pass of remove-each over such a series. `kept` is where the next kept group
// goes, `read` the first unit of the group the body is deciding on; the units
// between are the groups dropped so far (and the old places of kept ones that
// moved down). The length stays as it was until the gap closes, once, when the
// loop ends however it ends (the destructor runs on an error's unwinding too): the
// undecided group and every unit after it move down to `kept` and the tail is cut
// there. Removing each group where it stands, as the loop reads, would move the
// whole tail for each.
class Compaction {
 public:
  explicit Compaction(const Cell& series) : series_(series) { restart(series); }
  ~Compaction() { close(); }
  Compaction(const Compaction&) = delete;
  Compaction& operator=(const Compaction&) = delete;

  // Starts again from `position` of the series as it stands.
  void restart(const Cell& position) {
    kept_ = read_ = series_cell::head(&position);
    length_ = series::buffer_length(&series_);
    bytes_ = memory::buffer_of(series_cell::node(&series_))->used_bytes();
    closed_ = false;
  }

  // False once the body changed the series' length (or its text's width) or made
  // it owned: the gap must then close before anything else is decided.
  bool undisturbed() const {
    const SeriesBuffer* b = memory::buffer_of(series_cell::node(&series_));
    return b->used_bytes() == bytes_ && !(b->flags & FLAG_OWNED);
  }

  // The body refused or accepted the group of `count` units at the read position.
  void drop(int32_t count) { read_ = std::min(read_ + count, length_); }
  void keep(int32_t count) {
    int32_t units = std::max(0, std::min(count, length_ - read_));
    if (units > 0 && kept_ < read_) move_down(series::buffer(&series_), read_, kept_, units);
    kept_ += units;
    read_ += units;
  }

  // Closes the gap; answers the kept end, where the walk stands in the closed series.
  int32_t close() {
    if (closed_) return kept_;
    closed_ = true;
    SeriesBuffer* b = series::buffer(&series_);
    int32_t now = int32_t(b->length());
    int32_t from = std::min(read_, now);
    int32_t to = std::min(kept_, from);
    if (to < from) {
      move_down(b, from, to, now - from);
      b->set_tail(b->offset + uint32_t(now - (from - to)) * b->unit());
    }
    read_ = kept_ = to;
    return kept_;
  }

 private:
  static void move_down(SeriesBuffer* b, int32_t from, int32_t to, int32_t units) {
    size_t unit = b->unit();
    std::memmove(b->head() + size_t(to) * unit, b->head() + size_t(from) * unit,
                 size_t(units) * unit);
  }

  Cell series_;
  int32_t kept_ = 0, read_ = 0, length_ = 0;
  uint32_t bytes_ = 0;
  bool closed_ = false;
};

// Removes the group of `count` values the last step read, before `position`, where
// it stands; the position moves back to it. A series the remove action does not
// take (an image!) is refused as remove-each's own argument, not the action's.
void remove_group(Cell* position, int32_t count) {
  if (!datatype::action(position->type(), A_REMOVE)) actions::fire_expect_arg(position->type(), 1);
  series_cell::set_head(position, series_cell::head(position) - count);
  Cell at = *position;
  Cell part = values::integer(count);
  actions::remove_typed(&at, count == 1 ? nullptr : &part, nullptr);
}

// remove-each removing each accepted group where it stands, through the remove
// action: for a series whose owner hears each edit, a hash!, and the other series
// types. False when an exit the loop does not take left it.
bool remove_each_in_place(LoopWords& words, Cell& position, LoopBlock& body) {
  while (words.step(&position)) {
    Step step = run_once(body);
    if (step == Step::LEFT) return false;
    if (step == Step::BROKE) break;
    if (step == Step::DONE && logic::true_value(stack::arguments))
      remove_group(&position, words.count);
  }
  return true;
}

// The one pass, for a body that cannot see the series (reach.h); `next` sets the
// loop's words for a step and advances the position. Should the series change
// all the same (its length, or an owner), the pass has worked on it as the
// removals in place would have shown it only once the gap is closed: the gap
// closes then, that step's group is removed where it stands, and the pass starts
// again (or the in-place loop takes over). False as above.
template <bool KEEP_NEAR, class Next>
bool remove_each_compacting(LoopWords& words, Cell& position, LoopBlock& body,
                            const Cell& series, Next next) {
  Compaction pass(series);
  while (next(&position)) {
    Step step = run_once<false, KEEP_NEAR>(body);
    if (step == Step::LEFT) return false;
    if (step == Step::BROKE) break;
    bool accepted = step == Step::DONE && logic::true_value(stack::arguments);
    if (pass.undisturbed()) [[likely]] {
      if (accepted) pass.drop(words.count);
      else pass.keep(words.count);
      continue;
    }
    if constexpr (KEEP_NEAR) body.give_near_back();
    series_cell::set_head(&position, pass.close() + words.count);
    if (accepted) remove_group(&position, words.count);
    if (!compacts_in_one_pass(position)) return remove_each_in_place(words, position, body);
    pass.restart(position);
  }
  return true;
}

// The one pass with its step: one word over a list takes foreach's own step.
bool remove_each_in_one_pass(LoopWords& words, Cell& position, LoopBlock& body,
                             const Cell& series) {
  if (words.count == 1 && !words.words.is(T_BLOCK) && block::is_any_block(series.type())) {
    context::WordSetter word(&words.words);
    return remove_each_compacting<KEEPING_NEAR>(words, position, body, series, [&](Cell* at) {
      return words.step_block(at, [&](const Cell& value) { set_loop_word(word, value, body); });
    });
  }
  return remove_each_compacting<false>(words, position, body, series,
                                       [&](Cell* at) { return words.step(at); });
}

}  // namespace

void remove_each(NativeCall call) {
  LoopWords words(*call.arg(0));
  Cell series = *call.arg(1);
  Cell block = *call.arg(2);
  Cell position = series;
  open_loop();
  LoopBlock body(block);
  bool ended = compacts_in_one_pass(series) && !body_may_observe(block, words.words, series)
                   ? remove_each_in_one_pass(words, position, body, series)
                   : remove_each_in_place(words, position, body);
  if (!ended) return;
  stack::unwind();
  call.result(series);
}

}  // namespace zol::natives
