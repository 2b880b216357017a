// The scaffold of the tests that run an owner's change handler in the middle of a
// series action (tests/unit/runtime/datatypes/{block,string}/callbacks_test.cpp):
// the edits to run, a handler that hears each notice and may grow the series
// before the edit happens, and the owners it answers for. Each test brings its own
// table of edits and its own way to grow its series.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/ownership.h"
#include "runtime/core/symbol.h"
#include "support.h"

namespace zol::test::edit_notices {

// One action on a series, and the notices it must give before and after.
struct Edit {
  const char* before;
  const char* after;
  std::function<void(Cell)> run;
};

// What the handler heard, in order; `grow` (when set) runs on every notice that
// comes before an edit.
inline std::vector<std::string> heard;
inline std::function<void(Cell* target)> grow;

inline void handler(Cell*, Cell*, Cell* target, const Cell* action, const Cell*, int32_t, int32_t) {
  std::string word = symbol::get_c_string(word_cell::symbol(action));
  heard.push_back(word);
  bool after = word == "taken" || word.ends_with("ed");
  if (grow && !after) grow(target);
}

// The series with its head at `head`.
inline Cell at(Cell s, int32_t head) {
  series_cell::set_head(&s, head);
  return s;
}

// Makes the series owned by a new object, left in `owner`. The ownership table
// does not keep owners alive: the caller holds the owner while it edits.
inline void own(Cell* series, Cell* owner) {
  NodeRef ctx = context::create(2, false, false, 0, context::OBJECT);
  *owner = Cell{T_OBJECT, ctx, 0, 1};
  Cell field{T_WORD, ctx, symbol::make("field"), uint32_t(-1)};
  ownership::set_owner(series, owner, &field);
}

// Runs each edit on a series `make` gives, owned by an object whose deep-change
// handler is `handler`, then hands the series to `check`.
inline void run_owned(const std::vector<Edit>& edits, const std::function<Cell()>& make,
                      const std::function<void(const Edit&, Cell)>& check) {
  ScopedHook hook(ownership::on_deep_change, handler);
  for (const Edit& e : edits) {
    heard.clear();
    Cell owner{};
    HeldCells held(&owner);
    Cell series = make();
    own(&series, &owner);
    e.run(series);
    check(e, series);
  }
}

// Every edit of an owned series is heard before and after it happens; a series
// without an owner tells nobody.
inline void expect_every_edit_heard(const std::vector<Edit>& edits, const std::function<Cell()>& make) {
  grow = nullptr;
  run_owned(edits, make, [](const Edit& e, Cell) {
    EXPECT_EQ(heard, (std::vector<std::string>{e.before, e.after}));
  });
  heard.clear();
  for (const Edit& e : edits) e.run(make());
  EXPECT_TRUE(heard.empty()) << "a series without an owner tells nobody";
}

}  // namespace zol::test::edit_notices
