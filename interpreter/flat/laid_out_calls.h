// The general path's end of a call the code lays out at compile time (code.h's
// CallLayout: a call with refinements, or of a function whose spec has refinements),
// for the loop that runs the code (run.cpp) when it hands over inside one of the
// call's arguments.
#pragma once
#include <cstdint>

#include "interpreter/eval.h"
#include "interpreter/flat/code.h"
#include "runtime/cell/cell.h"

namespace zol::interpreter::flat {

// The rest of a laid-out call once its frame cell k (an argument) is complete on the
// stack top: k's type checked, the cells after it filled as the layout says (the
// arguments evaluated from pos in code, each checked), then the call made as the
// general path makes it, its callable at slot, named by word, and closed. Answers
// the position after it (at once when an exit is pending).
int32_t finish_laid_out_call(const CallLayout& layout, const Code& code, int32_t pos, Cell* slot,
                             const Cell& word, int32_t k);

}  // namespace zol::interpreter::flat
