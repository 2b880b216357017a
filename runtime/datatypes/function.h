// function! and routine!: callables made from a spec block.
//
// function! cell (type 24):
//   header  type | flags: 0x400 the `trace` attribute, 0x200 `no-trace`
//   word 1  the node of the function's context: one word per argument, refinement
//           and local, in spec order; its values live on the value stack while the
//           function runs (the frame's cells, in the same order)
//   word 2  the node of the spec block
//   word 3  the node of the "more" block of 5 cells:
//             0 the body block (none without a body)
//             1 the arguments cache, unset until the first call
//             2 the function's shape (integer!) once known, else unset: see
//               shape_of
//             3 a method's copy: what it was copied from (below); a function
//               copies were made from: the body whose code they share; else unset
//             4 a method's copy: the object it was copied for; else unset
// The function cell is also copied into the second cell of its context.
//
// Methods copied for an object made from a prototype share one flat code (the
// interpreter's): a copy keeps in cell 4 its own object (the object! it was copied
// for, whose fields its body's words name), and in cell 3 the function it was copied
// from first (a copy of a copy names that one's: its root); a copy sharing a code
// holds nothing more for it (the interpreter finds what the code inlined in its
// body). The root
// keeps in cell 3 the body of the copy whose code the copies share, once there is
// one (a block). Nothing else reads or writes these cells of a function.
//
// routine! cell (type 29): a C++ function bound by name to a spec. Header bit
// 0x8000 (every routine here is built in), bits 25-29 the argument count; words 1-3
// as function!, the "more" block holding: 0 a block naming the implementation,
// 2 an integer! with the entry's index in the routine table, 4 an integer! with
// the return datatype id (0: none).
#pragma once
#include <cstdint>
#include <utility>

#include "runtime/base/assert.h"
#include "runtime/cell/cell.h"
#include "runtime/memory/memory.h"

namespace zol::function {

constexpr uint32_t FLAG_TRACE = 0x400;
constexpr uint32_t FLAG_NO_TRACE = 0x200;

// Cells of the "more" block.
constexpr int MORE_BODY = 0;
constexpr int MORE_CACHE = 1;
constexpr int MORE_ENTRY = 2;
constexpr int MORE_SOURCE = 3;   // a routine's op: the routine; a function: see above
constexpr int MORE_METHOD = 4;
constexpr int MORE_CELLS = 5;

void init();   // registers function!

// Typed reads of a callable cell (function!, routine!, native!, action!, op!): the
// layout above is defined here and nowhere else.
inline bool is_callable(const Cell* c) {
  return (c->type() >= T_NATIVE && c->type() <= T_FUNCTION) || c->is(T_ROUTINE);
}
// A function's or routine's own context (its arguments, refinements and locals).
inline NodeRef context_of(const Cell* fn) {
  ZOL_ASSERT(fn->is(T_FUNCTION) || fn->is(T_ROUTINE) || fn->is(T_OP));
  return fn->w1;
}
// The spec block, at its head.
inline Cell spec_of(const Cell* callable) {
  ZOL_ASSERT(is_callable(callable));
  return Cell{T_BLOCK, 0, callable->w2, 0};
}

// What a method's copy is made with: its body (a copy of the source's) is bound
// first to the new object, as the source's was to its own, then to the new
// function's context; words bound to the source's contexts move by comparing nodes.
struct CopyOf {
  NodeRef source_function;   // the context of the function copied
  NodeRef source_object;     // the context of the object it came with, whose words
                             // the new object has (it was just copied from it), or 0
  NodeRef object;            // the context of the new object
};
// Makes a function from a spec and a body (null for none); a spec or body index
// past 0 uses a copy from that index. The context is made from the spec and the
// body bound to it. Checks the spec first. A spec made a function from before, its
// cells as they were then, is not checked again: its words, flags and arguments
// cache are taken from what that make found.
Cell make(const Cell* spec, const Cell* body, const CopyOf* copy = nullptr);
// Set by the interpreter: binds the body of a function being made (not a copy) to
// its context `to` when what the interpreter derived from the body for the function
// it was bound to before (its compiled code) holds for the new one, keeping that;
// false, with nothing done, when it does not (make then binds the body as usual).
// `mask`: the symbol mask of to's words when make knows it (context::symbol_mask),
// else 0.
extern bool (*rebind_keeping)(const Cell* body, NodeRef to, uint64_t mask);
// The "more" block's cell i of a function!, routine!, native!, action! or op!.
inline Cell* more(const Cell* callable, int i) {
  ZOL_ASSERT(is_callable(callable));
  ZOL_ASSERT(i >= 0 && i < MORE_CELLS);
  return memory::buffer_of(callable->w3)->cells() + i;
}
// The same for reading: const access keeps the buffer's link.
inline const Cell* read_more(const Cell* callable, int i) {
  ZOL_ASSERT(is_callable(callable));
  ZOL_ASSERT(i >= 0 && i < MORE_CELLS);
  return std::as_const(*memory::buffer_of(callable->w3)).cells() + i;
}

// A function's shape: what a call site compiled for it depends on (its arguments,
// their kinds and types, its refinements and its local slots: its arguments
// cache's content, names aside), as one number that two functions of the same
// shape share; 0 while unknown (the cache not made yet) and for any other value.
// The interpreter sets it when it makes the cache (interpreter/arguments.h).
inline uint32_t shape_of(const Cell* value) {
  if (!value->is(T_FUNCTION)) return 0;
  const Cell* shape = read_more(value, MORE_ENTRY);
  return shape->is(T_INTEGER) ? shape->w2 : 0;
}
// A method's copy (above): its own object, and the root it was copied from (none
// for any other function).
inline bool is_copied_method(const Cell* fn) {
  return fn->is(T_FUNCTION) && read_more(fn, MORE_METHOD)->is(T_OBJECT);
}
Cell root_of(const Cell* fn);
// Notes a function made as a copy of `source` for the object `own` (its cells 3
// and 4): the root is the source's when the source is a copy, else the source.
void note_copy(const Cell* made, const Cell* source, const Cell* own);

// Whether two values are functions of one known shape: a call site that reads its
// word live calls either the same way.
inline bool same_shape(const Cell* a, const Cell* b) {
  uint32_t shape = shape_of(a);
  return shape != 0 && shape == shape_of(b);
}

// The compare action of every callable type: two values of one type order by
// their "more" blocks, so a callable equals only itself.
int compare_callables(const Cell* a, const Cell* b, int op);
// The reflect action of every callable type: spec; body (a function's or
// routine's block, a native's or action's table index from 1); words (a
// function's or routine's own, bound to its context; not through an op!).
Cell* reflect(Cell* value, uint32_t field);

// Raise bad-func-def, dup-vars or invalid-type-spec when the spec is malformed.
void validate_spec(const Cell* spec);
void check_duplicates(const Cell* spec);
void check_type_block(const Cell* types);
// The flags of an attributes block; -1 when it holds a non-word.
int attributes(const Cell* block);

// For `function`: adds the body's set-words and loop words to the spec (a block
// the caller owns) as locals.
void collect_words(Cell* spec, const Cell* body);

// Pushes false (the /local slot) and n - 1 none cells.
void init_locals(int32_t n);

}  // namespace zol::function

namespace zol::routine {

constexpr uint32_t BUILT_IN = 0x8000;

// A routine's implementation: the argument cells in spec order; answers the result
// cell (null: unset).
using Entry = const Cell* (*)(Cell* const* args);

void init();   // registers routine!

// Binds a C++ function taking `arg_count` arguments to a name; answers its index in
// the routine table.
// `keeps_to_arguments` says that the implementation only reads its arguments and
// answers (a type predicate): a call of it runs no code and reaches nothing else.
int32_t add_entry(const char* name, Entry fn, int arg_count, bool keeps_to_arguments = false);
// The same for a datatype predicate (`char?`): one argument, answered true when it is
// of the datatype `type`, which compiled code may then test itself.
int32_t add_type_test(const char* name, Entry fn, uint8_t type);
// Makes a routine from its spec, a body block whose first word names a registered
// implementation (the body is kept as the routine's body), and its return datatype
// id (0: none). A body without such a word, an unknown name, or a spec whose
// argument count differs from the implementation's raises bad-func-def.
Cell make(const Cell* spec, const Cell* body, uint8_t return_type);
// Set while start-up evaluates the library's source: only then may source make
// routines.
extern bool library_building;
int arg_count(const Cell* routine);
// Calls the implementation with the frame's arguments; the result goes to the
// frame's first cell.
void exec(const Cell* routine);
// Whether the routine's implementation was registered as keeping to its arguments.
bool keeps_to_arguments(const Cell* routine);
// The datatype a routine registered by add_type_test answers for; -1 for any other.
int tested_type(const Cell* routine);

}  // namespace zol::routine
