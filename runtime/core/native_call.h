// The one signature of the built-in entries: every native and every action's
// stack-level entry is a `void (*)(NativeCall)`, and reads its arguments and
// refinements through that view.
//
// A call's frame is a run of cells on the value stack: the fixed arguments in spec
// order, then the arguments of the refinements the call uses, in the order the call
// named them. The view pairs the frame's first cell with one int per refinement of
// the spec (spec order, /local excluded): the offset of the refinement's first
// argument from the frame's first cell, or -1 when the call does not use it (a
// refinement without arguments that is used holds the offset its arguments would
// have). The types have been checked against the spec before the entry runs.
//
// Refinements are named by the constants each list generates (native_list.h,
// action_list.h, which say how): the callable's name and the refinement's in
// capitals (`/default` of `switch` is SWITCH_DEFAULT), numbered in spec order.
//
// The result is the frame's first cell, the first argument's own: an entry leaves
// its result there (`result`, or a write through `arg(0)`, or a block run into the
// frame) and returns. The value stack never moves, so the view stays valid for the
// whole call, also across evaluations and collections; but once an entry opens a
// frame of its own (a loop, a catch), `stack::arguments` names that frame's cells,
// not the call's.
#pragma once
#include <cstdint>

#include "runtime/cell/cell.h"
#include "runtime/core/values.h"

namespace zol {

class NativeCall {
 public:
  // The most refinements a built-in's spec may name (the widest, `now`, has 10).
  static constexpr int MAX_REFINEMENTS = 11;

  NativeCall(Cell* frame, const int32_t* refinements) : frame_(frame), refinements_(refinements) {}
  // A call of the frame that uses none of its refinements.
  static NativeCall plain(Cell* frame) { return NativeCall(frame, NONE_USED); }
  // The refinements of such a call, for a caller that keeps a call's view apart.
  static const int32_t* none_used() { return NONE_USED; }

  // The frame's i-th cell: argument i for the fixed arguments.
  Cell* arg(int i) const { return frame_ + i; }
  bool used(int refinement) const { return refinements_[refinement] >= 0; }
  // True for a call made by plain(): it uses no refinement. A short path may test
  // this instead of each refinement; a false answer only sends it the long way.
  bool is_plain() const { return refinements_ == NONE_USED; }
  // The first argument of a refinement, nullptr when the call does not use it.
  Cell* refinement_arg(int refinement) const {
    int32_t at = refinements_[refinement];
    return at < 0 ? nullptr : frame_ + at;
  }
  // The same as a value: none when the call does not use the refinement.
  Cell refinement_value(int refinement) const {
    const Cell* v = refinement_arg(refinement);
    return v ? *v : values::none;
  }
  // Leaves the call's result in the frame's first cell.
  void result(const Cell& value) const { *frame_ = value; }

 private:
  static constexpr int32_t NONE_USED[MAX_REFINEMENTS] = {-1, -1, -1, -1, -1, -1,
                                                         -1, -1, -1, -1, -1};
  Cell* frame_;
  const int32_t* refinements_;
};

using NativeFn = void (*)(NativeCall);

// What the lists (native_list.h, action_list.h) generate for each row: the
// entry's declaration, and its refinement constants numbered from 0.
#define ZOL_DECLARE_NATIVE_FN(fn, ...) \
  void fn(NativeCall call);            \
  __VA_OPT__(enum : int{__VA_ARGS__};)

}  // namespace zol
