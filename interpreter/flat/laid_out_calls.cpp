// The general path's end of a call the code lays out at compile time
// (laid_out_calls.h): what the general path's gathering would do from the argument
// the code handed over in, cell by cell as the layout says.
#include "interpreter/flat/laid_out_calls.h"

#include "interpreter/arguments.h"
#include "interpreter/trace.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"

namespace zol::interpreter::flat {

int32_t finish_laid_out_call(const CallLayout& layout, const Code& code, int32_t pos, Cell* slot,
                             const Cell& word, int32_t k) {
  Cell callable = *slot;
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callable));
  int32_t count = int32_t(layout.cells.size());
  for (int32_t j = k; j < count; j++) {
    const FrameCell& cell = layout.cells[size_t(j)];
    if (j > k) {
      switch (cell.fill) {
        case F_TRUE: stack::push(&values::true_value); continue;
        case F_FALSE: stack::push(&values::false_value); continue;
        case F_NONE: stack::push(&values::none); continue;
        case F_LITERAL:   // taken as they stand, they lead: never after an argument
        case F_ARGUMENT: break;
      }
      const Cell* next = code.peek(pos);
      if (!next) args::missing(callable, word, cell.entry);
      pos = expression_at(code, pos, next, false);
      if (exits::pending) return pos;
    }
    if (!args::allows(cache->cells()[cell.entry], (stack::top - 1)->type()))
      args::wrong_type(callable, word, cell.entry);
  }
  if (trace::event_leaves(trace::CALL, &code.block, pos, &callable, &word)) return pos;
  if (callable.is(T_FUNCTION)) {
    args::make_locals(cache);
    enter_function(callable, word);
  } else {
    args::call_native(callable, count, NativeCall(stack::arguments, layout.refinements),
                      args::closing_count(cache));
  }
  if (exits::pending) return pos;
  return close_call_at(code, pos, slot, &word);
}

}  // namespace zol::interpreter::flat
