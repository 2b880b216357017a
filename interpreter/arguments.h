// The arguments cache of a plain spec (arguments.cpp describes the cache) and the
// gathering of its arguments from the code, inline for the evaluator's call path:
// a function of plain spec named by a word gathers its arguments in the call
// itself, without a call into the general gathering. Also the end of such a call
// (a native's entry called, or a function's locals made) and the operands' checks
// and short cut of a plain op, which the evaluator's operators with a paren or a
// called word on their right share.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>

#include "interpreter/eval.h"
#include "interpreter/interpreter.h"
#include "interpreter/natives/natives.h"
#include "interpreter/short_cut.h"
#include "interpreter/trace.h"
#include "runtime/cell/cell.h"
#include "runtime/core/actions.h"
#include "runtime/core/native_call.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/typeset.h"

namespace zol::interpreter::args {

// Header bits of the cache's own cell: the spec is plain, and its number of
// arguments.
constexpr uint32_t PLAIN_SPEC = 0x10000;
constexpr int PLAIN_COUNT_SHIFT = 8;
constexpr int MAX_PLAIN_ARGUMENTS = 255;

const Cell& build_cache(const Cell& callable);

// Header flags of a cache's typeset entries: a get-word argument, a lit-word
// argument, and both for the `return:` types (arguments.cpp describes the cache).
constexpr uint32_t ARG_GET = 0x100000;
constexpr uint32_t ARG_LITERAL = 0x200000;
constexpr uint32_t ARG_RETURN = ARG_GET | ARG_LITERAL;
inline bool is_return_entry(const Cell& entry) { return (entry.header & ARG_RETURN) == ARG_RETURN; }

// The cache of a callable, built on its first call (a function's with its shape:
// runtime/datatypes/function.h), or when func and its kin make a function.
inline const Cell& cache_of(const Cell& callable) {
  const Cell* slot = function::read_more(&callable, function::MORE_CACHE);
  if (slot->is(T_BLOCK)) [[likely]] return *slot;
  return build_cache(callable);
}

inline int32_t plain_count(const Cell& cache) {
  return int32_t(cache.header >> PLAIN_COUNT_SHIFT) & MAX_PLAIN_ARGUMENTS;
}

// Whether a typeset allows a datatype: the bit test of typeset::has, inline since
// every argument passes through it. Every datatype's bit lies in the set's first
// eight bytes, most significant bit first: one load, reversed, puts type 0's bit on
// top.
inline bool allows(const Cell& types, uint8_t type) {
  static_assert(T_LAST < 64 && typeset::BITS >= 64);
  uint64_t bits;
  std::memcpy(&bits, &types.w1, sizeof bits);
  return type < 64 && (__builtin_bswap64(bits) << type) >> 63;
}

// The errors of a missing argument and of an argument of a type its spec does not
// allow (the argument on the stack top), for cache entry k, started as pending exits:
// the caller returns at once.
void missing(const Cell& callable, const Cell& name, int32_t k);
void wrong_type(const Cell& callable, const Cell& name, int32_t k);

// The arguments of a plain spec from the code: each is the next expression, checked
// against its types. With first_in_place the first is on the stack top already.
// Answers the position after them (at once when an exit is pending). argument_at
// evaluates one argument as expression_at does; the evaluator passes a step of its
// own, since this file sits below it.
template <class ArgumentAt = decltype(&expression_at)>
[[gnu::always_inline]] inline int32_t gather_plain_arguments(
    const Cell& callable, const Cell* entries, int32_t arguments, const Code& code, int32_t pos,
    const Cell* name, bool infix, bool first_in_place, ArgumentAt argument_at = expression_at) {
  for (int32_t k = 0; k < arguments; k++) {
    if (k > 0 || !first_in_place) {
      const Cell* at = code.peek(pos);
      if (!at) [[unlikely]] {
        missing(callable, *name, k);
        return pos;
      }
      pos = argument_at(code, pos, at, infix);
      if (exits::pending) return pos;
    }
    if (!allows(entries[k], (stack::top - 1)->type())) [[unlikely]] {
      wrong_type(callable, *name, k);
      return pos;
    }
  }
  return pos;
}

// The count a cache ends with when it has one: a function's local slots, a
// native's or action's refinements; 0 without it. A plain cache may hold `return:`
// types between its arguments and that count.
inline int32_t closing_count(const SeriesBuffer* cache) {
  int32_t count = int32_t(cache->cell_count());
  if (count == 0) return 0;
  const Cell& last = cache->cells()[count - 1];
  return last.is(T_INTEGER) ? cell::get_int(&last) : 0;
}

// A function's locals, made in its frame once the arguments are there.
inline void make_locals(const SeriesBuffer* cache) {
  int32_t locals = closing_count(cache);
  if (locals > 0) function::init_locals(locals);
}

// Whether a callable's frame holds its locals (a function's or routine's), or only
// the arguments of a native's or action's call.
inline bool has_frame_slots(const Cell& callable) {
  return callable.is(T_FUNCTION) || callable.is(T_ROUTINE);
}

// A native's or action's spec that a call from the code gathers as a plain one but
// for its first arguments, taken as they stand (lit-word or get-word entries, such
// as the loop word of `repeat`, `foreach` and `forall`): how many of those lead, and
// how many arguments it takes in all (a plain spec: none lead). False for any other
// spec: one that evaluates an argument before one it takes as it stands, or a
// function's (whose frame holds its refinements).
struct Leading {
  int32_t literals = 0;
  int32_t arguments = 0;
};
inline bool leading_literals(const Cell& callable, const Cell& cache, Leading* out) {
  if (cache.header & PLAIN_SPEC) {
    *out = Leading{0, plain_count(cache)};
    return true;
  }
  if (has_frame_slots(callable)) return false;
  const SeriesBuffer* b = block::buffer(&cache);
  Leading leading;
  for (uint32_t k = 0; k < b->cell_count(); k++) {
    const Cell& e = b->cells()[k];
    if (!e.is(T_TYPESET)) break;   // the refinements a call from the code leaves unused
    if (is_return_entry(e)) return false;
    if (e.header & ARG_RETURN) {
      if (leading.arguments > leading.literals) return false;
      leading.literals++;
    }
    leading.arguments++;
  }
  *out = leading;
  return true;
}

// Calls a native or action whose arguments are in the frame: the numeric short cut
// when it applies, else the entry with its view of the call.
[[gnu::always_inline]] inline void call_native(const Cell& callable, int32_t fetched,
                                               NativeCall call, int32_t refinement_count) {
  uint32_t entry = native::entry_index(&callable);
  NativeFn fn =
      callable.is(T_NATIVE) ? natives::entry(int32_t(entry) + 1) : actions::generic[entry];
  if (!fn) natives::not_done();
  // The table read inline: most natives of two arguments (func, append, ...) have
  // no operation, and the call that would say so cost them more than the table.
  if (fetched == 2 && refinement_count == 0 &&
      fast_operation(callable.type(), entry) != NO_OPERATION &&
      short_cut(callable, stack::arguments))
    return;
  try {
    fn(call);
  } catch (const exits::Unwind& u) {
    // An exit the native raised as an exception (from deep in its own code, or a
    // callback's settled at a border) goes on from here as a pending one.
    exits::pending = u.code;
  } catch (const std::bad_alloc&) {
    natives::out_of_memory();
  }
}

// The end of a plain gathering, its arguments in the frame (cache is the callable's
// arguments cache's buffer): the call event, then a native is called or a
// function's locals are made. Inline for a native's call named by a word, the
// commonest; call_plain is the same out of line.
[[gnu::always_inline]] inline void call_plain_here(const Cell& callable,
                                                   const SeriesBuffer* cache, int32_t arguments,
                                                   const Code& code, int32_t pos,
                                                   const Cell* name) {
  if (trace::event_leaves(trace::CALL, &code.block, pos, &callable, name)) return;
  if (!has_frame_slots(callable)) {
    call_native(callable, arguments, NativeCall::plain(stack::arguments), closing_count(cache));
  } else {
    make_locals(cache);
  }
}
void call_plain(const Cell& callable, const SeriesBuffer* cache, int32_t arguments,
                const Code& code, int32_t pos, const Cell* name);

// The rest of a function's frame after the values a caller outside the code pushed
// (a sort comparator's two values, a handler's, a tracer's): each slot they do not
// reach holds what a call from the code leaves there when it uses no more (none
// for an argument, false for a refinement, none for its arguments, false for the
// /local slot and none for each local), so that the body's locals are cells of
// its frame, below the stack top its evaluation starts from.
// A plain spec whose arguments are all pushed (a comparator's two) takes only its
// locals: the test a sort pays at every comparison, inline; complete_slots fills
// any other.
[[gnu::noinline]] void complete_slots(const SeriesBuffer* cache);
inline void complete_frame(const Cell& function) {
  const Cell& cache = cache_of(function);
  const SeriesBuffer* b = block::buffer(&cache);   // held here: it stays put
  if ((cache.header & PLAIN_SPEC) && stack::top - stack::arguments == plain_count(cache))
    [[likely]] return make_locals(b);
  complete_slots(b);
}

// The operands of an op of plain spec with two arguments (cache is its arguments
// cache's buffer, which stays put while it is held), its frame open: the left
// operand's type check, for the frame's first argument; then, once the right
// operand is on the stack top, its check and the op's numeric short cut, or else
// the native's call or the function's locals. A wrong type leaves its error pending.
inline void check_left_operand(const Cell& callable, const SeriesBuffer* cache,
                               const Cell& name) {
  if (!allows(cache->cells()[0], (stack::top - 1)->type())) [[unlikely]]
    wrong_type(callable, name, 0);
}
// Inline: an operator's call mostly ends in the short cut, which then costs no call.
[[gnu::always_inline]] inline void apply_plain_operands(const Cell& callable,
                                                        const SeriesBuffer* cache,
                                                        const Code& code, int32_t pos,
                                                        const Cell* name, int operation) {
  if (!allows(cache->cells()[1], (stack::top - 1)->type())) [[unlikely]] {
    wrong_type(callable, *name, 1);
    return;
  }
  // The numeric short cut before the native's entry is looked up: what the native's
  // call would do first, untraced.
  if (!trace::tracing && closing_count(cache) == 0 &&
      numeric_short_cut(operation, stack::arguments, stack::arguments + 1))
    return;
  call_plain(callable, cache, 2, code, pos, name);
}

}  // namespace zol::interpreter::args
