// Flat code: what a function body compiles into, shared by the compiler
// (interpreter/flat/) and the loop that runs it (run.cpp). flat.h says when a body
// is compiled and run; this header defines the code itself.
//
// A body's code is one array of instructions. Each works on the value stack at
// fixed offsets from the body's base (the first cell above the function's
// arguments and locals), where the general path would have the same values: the
// code keeps the general path's stack and frames exactly (a call's callable cell
// and frame, a conditional's frame, an operator's frame when its right operand runs
// code), so that at any instruction the general path can take over from the same
// state (a hand-over), and so that errors, stack traces and the collector see what
// they would see on the general path.
//
// Beside the instructions:
//   sites       per instruction: the block it stands in, where that block's
//               current expression starts (the code near errors) and where the
//               general path goes on if it takes over there;
//   constructs  the enclosing expressions an instruction stands in (a call's
//               argument, a conditional's condition, an operator's right operand,
//               a set-word's value, a paren, a branch, the body), innermost first
//               through their parents: what the general path finishes, one after
//               another, at a hand-over;
//   guards      what the code assumed of words outside the frame (a native, action
//               or op! itself, a function's shape, a value slot's place), checked
//               again when the binding version moves;
//   blocks      the blocks inlined (the body first), each with a registry entry
//               whose drop (an edit) makes the code stale; for each, the construct
//               whose native walks it (case, any, all, compose), if any: the place an error
//               inside names (near_place).
// A code is kept through collections while everything it names survives; it then
// follows the moves of what its cells name (run.cpp), reaching them all through
// Body::for_each_cell.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "interpreter/natives/natives.h"
#include "runtime/cell/cell.h"
#include "runtime/core/binding.h"
#include "runtime/core/native_call.h"
#include "runtime/core/symbol.h"
#include "runtime/datatypes/integer.h"
#include "runtime/memory/memory.h"

namespace zol::interpreter::flat {

// The instructions. `dst` is the stack offset from the base the instruction's value
// goes to (top is then just past it); a `local` is an argument's or local's index
// in its function's frame. Every instruction that may run code is followed by the
// one check of the status word and the binding version.
#define ZOL_FLAT_OPS(X)                                                                      \
  X(PUSH_CONST)      /* v at dst */                                                         \
  X(PUSH_LOCAL)      /* local x at dst; a callable, op! or unset hands over */              \
  X(PUSH_GET_LOCAL)  /* local x at dst, whatever it holds (a get-word) */                   \
  X(PUSH_GLOBAL)     /* *slot at dst; a callable, op! or unset hands over */                \
  X(PUSH_GET_GLOBAL) /* *slot at dst, whatever it holds */                                  \
  X(OP_LC)           /* local x `op` constant v, at dst */                                  \
  X(OP_LL)           /* local x `op` local y, at dst */                                     \
  X(OP_VC)           /* the value at dst `op` constant v */                                 \
  X(OP_VL)           /* the value at dst `op` local y */                                    \
  X(OP_VG)           /* the value at dst `op` *slot */                                      \
  X(OPEN_OP)         /* the op's frame over the left operand at dst (right runs code) */    \
  X(APPLY_OP)        /* the op on dst and dst + 1, its frame closed */                      \
  X(OPEN_CALL)       /* native or action v pushed at dst, its frame */                      \
  X(OPEN_FUNCTION)   /* the function in *slot pushed at dst, its frame; where a call */     \
                     /* leaves less than the frames reserve, the general path's call */    \
  X(CHECK_ARG)       /* argument y of a call (the stack top) against its types */          \
  X(CALL_NATIVE)     /* the native or action at dst called, its frame closed */             \
  X(CALL_FUNCTION)   /* the function at dst entered; its frame closed once it returns */   \
  X(BRANCH_EITHER)   /* either's condition tested: jump to the false branch */             \
  X(BRANCH_WHEN)     /* if's (operation 1) or unless's (0): jump past the branch */        \
  X(JUMP)            /* by target */                                                        \
  X(OPEN_LOOP)       /* while's loop frame opened over its blocks (at dst + 1, dst + 2) */  \
  X(WHILE_STEP)      /* a while's step begins: the attention word, the budget, the check */ \
  X(BRANCH_WHILE)    /* while's condition at dst tested: jump by target past the loop */   \
  X(CLOSE)           /* the frame of the call at dst closed, its result at dst */           \
  X(CLOSE_LOOP)      /* a loop frame closed, its call's too: unset at dst (while), or */     \
                     /* (operation 1) the loop's result, or (2) forall's word set back to */ \
                     /* its series first */                                                 \
  X(SET_LOCAL)       /* local x set to the value at dst */                                  \
  X(SET_GLOBAL)      /* *slot (a context that tracks no writes) set to dst's value */       \
  X(SET_FIELD)       /* an object's field set to dst's value */                             \
  X(RETURN_HERE)     /* the value at dst returned, no frame of return's own open */        \
  X(RETURN_SIGNAL)   /* return's frame at dst: its argument returned through the frames */  \
  X(SAME_OBJECT)     /* hands over unless local x (operation 1) or *slot holds an object */ \
                     /* of layout frame_header (its field y read by the next one) */       \
  X(GENERAL)         /* the rest of the block, from the site on, by the general path */    \
  X(EVAL_VALUE)      /* the value at the site by the general path's step, at dst; one of */ \
                     /* another extent than the site's hands the rest over */              \
  X(NOT_OP)          /* hands over when local x now holds an op! */                         \
  X(NOT_OP_GLOBAL)   /* hands over when *slot now holds an op! */                           \
  X(END)             /* the body's value at the base: the function returns */               \
  X(CALL_ROUTINE)    /* the routine at dst run on its arguments, its frame closed */        \
  X(BRANCH_CASE)     /* case's condition at dst tested: jump by target past its arm */      \
  X(BRANCH_TRUTH)    /* any's or all's value at dst: jump by target when its truth is */    \
                     /* operation (the walk ends there) */                                  \
  X(PATH_GET)        /* the path v read at dst: its first word local x (operation bit 0) */ \
                     /* or *slot, then y elements from Body::path_steps[target]; a */       \
                     /* get-path with bit 1; what it does not take, EVAL_VALUE's step */    \
  X(SET_PATH)        /* the set-path v set to the value at dst: read as PATH_GET reads, */  \
                     /* its last parent's path action given the value (y 0: the general */  \
                     /* path's set) */                                                      \
  X(EVAL_ONE)        /* the whole expressions from the site to its end, operators and */    \
                     /* all, by the general path's steps, at dst; one that ends past */     \
                     /* the end, or the end missed, hands the rest of the block over */    \
  X(OP_PATH)         /* the value at dst `op` the path the PATH_GET two on reads, by the */ \
                     /* path's quick tier and the short cut, then past the APPLY_OP */     \
                     /* three on; else on to the op's frame (the OPEN_OP next); target */  \
                     /* counts its misses (OP_PATH_MISSES) */                              \
  X(OP_STEP)         /* OP_PATH whose path is one step by a constant or a local (`b/3`) */  \
  X(SWITCH)          /* switch's value at dst + 1 matched against x cases from */           \
                     /* Body::switch_cases[target]: a jump to the arm of the first */        \
                     /* equal one; none equal, on to the next instruction */               \
  X(LOOP_OPEN)       /* loop native `operation` (LoopKind) of the call at dst: its checks, */ \
                     /* its state and its loop frame; a loop that does not run closes the */ \
                     /* call with none and jumps by target (forall: to its end) */          \
  X(LOOP_STEP)       /* a loop native's step: the attention word, the budget, the check, */  \
                     /* then its next value given to its word (operation: the kind, and */  \
                     /* how the word is set: LOOP_WORD_*); at its end a jump by target */   \
  X(UNTIL_TEST)      /* until's body value at dst tested: jump by target when true */        \
  X(BLOCK_OPEN)      /* reduce's or compose's new block at dst + 2, sized for y values */    \
  X(BLOCK_ADD)       /* the value at dst + 3 (operation 1: the constant v) appended to */    \
                     /* the block at dst + 2 */                                             \
  X(OPEN_PAREN)      /* compose's frame for a paren's run, its first cell dst + 3 */         \
  X(PAREN_ADD)       /* the composed paren's value at dst + 3, its frame closed, spliced */  \
                     /* into the block at dst + 2 (or dropped, unset) */                   \
  X(BLOCK_CLOSE)     /* the block at dst + 2 the result of the call at dst, closed */ \
  X(OWN_FIELD)       /* field x of the running copy's own object at dst; a callable, op! */ \
                     /* or unset hands over (a relative code: Body::relative) */            \
  X(OWN_SLOT)        /* the next instruction's slot made field x of the own object; with */ \
                     /* operation 1 a function of the shape ip[1].target must be there, */ \
                     /* else the general path's */                                         \
  X(SET_OWN)         /* field x of the own object set to dst's value (y: its set-word) */  \
  X(PUSH_COPIED)     /* the running copy's own cell at the site pushed at dst (operation */ \
                     /* 1: a lit-word as a word, 2: a lit-path as a path) */            \
  X(FRAME_NAMED)     /* the frame just opened named in the own object (operation 0) or */  \
                     /* the running function's context (1): its word is the copy's */    \
  X(TYPE_TEST)       /* a datatype predicate's call on local x: whether it holds a value */ \
                     /* of datatype y, a logic! at dst; with operation 1 (local target) */ \
                     /* or 2 (*slot) the word after it, tested for an op!. A callable, */  \
                     /* op! or unset in x, or an op! after it, hands the call over */ \
  X(CALL_KEYED)      /* CALL_NATIVE of a keyed action without refinements (operation: */ \
                     /* its Keyed kind), answered in place where its first argument is */ \
                     /* the kind of value that kind reads (keyed_read), else the call */ \
  X(OPEN_KEYED)      /* OPEN_CALL of a CALL_KEYED whose arguments are pushes of a local, */ \
                     /* a global or a constant (the key's x on, its types `types`): where */ \
                     /* keyed_read answers from them as they stand, its answer at dst and */ \
                     /* a jump by target past the call; else on as OPEN_CALL */ \
  X(OPEN_TESTED)     /* OPEN_CALL of a datatype predicate (CALL_ROUTINE's operation in */ \
                     /* operation) whose one argument is the OPEN_KEYED after it: where */ \
                     /* that answers in place a value of the argument's types `types`, */ \
                     /* the test's logic! at dst and a jump by target past the */ \
                     /* predicate's call; else on as OPEN_CALL */ \
  X(OPEN_WHEN_TESTED) /* OPEN_CALL of an if or unless whose condition is the OPEN_TESTED */ \
                     /* after it, its BRANCH_WHEN next: where that tests in place, a */ \
                     /* branch not taken leaves none at dst and jumps past the CLOSE, */ \
                     /* a branch taken opens the frame, puts the test's value and goes */ \
                     /* on after the BRANCH_WHEN; else on as OPEN_CALL */

// The keyed actions a call from flat code answers in place, without the action's
// dispatch, where their first argument is of the kinds named (CALL_KEYED's operation,
// path_steps.h's keyed_read): select of a map by any key, pick of a block's cell, a
// string's character or a binary's byte by an integer within it. The action is the
// one named by its slot.
#define ZOL_FLAT_KEYED(X)                                                              \
  X(KEYED_SELECT, A_SELECT, bit_of(T_MAP)) /* the value of the key's live pair, or none */ \
  X(KEYED_PICK, A_PICK, bit_of(T_BLOCK) | bit_of(T_STRING) | bit_of(T_BINARY))

constexpr uint64_t bit_of(uint8_t type) { return uint64_t(1) << type; }
enum Keyed : uint8_t {
  KEYED_NONE,
#define ZOL_FLAT_KEYED_ENUM(name, slot, type) name,
  ZOL_FLAT_KEYED(ZOL_FLAT_KEYED_ENUM)
#undef ZOL_FLAT_KEYED_ENUM
};
// The datatypes of the series a keyed kind reads in place, a bit each.
constexpr uint64_t keyed_series_types(uint8_t kind) {
  switch (kind) {
#define ZOL_FLAT_KEYED_TYPES(name, slot, types) \
  case name: return types;
    ZOL_FLAT_KEYED(ZOL_FLAT_KEYED_TYPES)
#undef ZOL_FLAT_KEYED_TYPES
    default: return 0;
  }
}

// The datatypes a word's step does more with than push them (a callable, an op!,
// unset): a value of any other type is plain.
constexpr uint64_t NOT_PLAIN = (uint64_t(1) << T_NATIVE) | (uint64_t(1) << T_ACTION) |
                               (uint64_t(1) << T_FUNCTION) | (uint64_t(1) << T_ROUTINE) |
                               (uint64_t(1) << T_OP) | (uint64_t(1) << T_UNSET);
[[gnu::always_inline]] inline bool plain(const Cell* value) {
  return !((NOT_PLAIN >> (value->type() & 63)) & 1);
}
// Whether a value's datatype is among a set of them, a bit each.
[[gnu::always_inline]] inline bool allowed(uint64_t types, const Cell* v) {
  return (types >> (v->type() & 63)) & 1;
}

enum Op : uint8_t {
#define ZOL_FLAT_ENUM(name) name,
  ZOL_FLAT_OPS(ZOL_FLAT_ENUM)
#undef ZOL_FLAT_ENUM
  OP_COUNT
};

struct Body;

// How often an OP_PATH may miss (its path not read by the quick tier, or its
// operands no numbers) before it stops trying: from then on, the op's frame at once.
constexpr int32_t OP_PATH_MISSES = 16;

// The cells the general path's steps may use beyond a code's own depth, where the
// code computes in place (an operator's right operand it never pushes).
constexpr int32_t GENERAL_SLACK = 8;

struct Instr {
  Op op;
  uint8_t operation = 0;   // OP_*, OPEN_OP, APPLY_OP: the numeric short cut (short_cut.h);
                           // BRANCH_WHEN: the truth its branch runs for; LOOP_*: the
                           // loop native and how its word is set (loop_operation);
                           // CALL_ROUTINE: 1 + the datatype a datatype predicate tests
                           // (0: another routine)
  int16_t dst = 0;
  int16_t x = 0;           // a local; CALL_*: the locals or refinements; APPLY_OP, OPEN_OP:
                           // 1 when the op's source is a native or action without refinements;
                           // OPEN_KEYED: the distance to its key's push
  int16_t y = 0;           // a second local; a word's index in Body::words; an argument;
                           // SAME_OBJECT: the field's index in the object
  int32_t target = 0;      // JUMP, BRANCH_*: the distance to jump; CALL_*: the arguments;
                           // SAME_OBJECT: the context of the object last met;
                           // OPEN_FUNCTION: the callee's shape (function::shape_of);
                           // WHILE_STEP, LOOP_STEP: the distance to the loop's end;
                           // LOOP_OPEN, UNTIL_TEST: the distance to jump; SWITCH: its
                           // first case in Body::switch_cases
  uint32_t site = 0;       // its entry in Body::sites
  union {
    const Cell* slot = nullptr;   // a global's value slot (guarded by the version)
    uint64_t types;               // CHECK_ARG, OPEN_OP, APPLY_OP, BRANCH_*, OPEN_KEYED (its
                                  // key's), OPEN_TESTED (its argument's): types allowed
    int32_t guard;                // SET_FIELD: the field's guard
    const int32_t* refinements;   // CALL_NATIVE: the native's view of its refinements
                                  // (NativeCall: none used, or a CallLayout's)
    struct {
      Body* callee;               // CALL_FUNCTION: the callee's code as last found (for
      uint64_t stamp;             // the function of frame_context), good while no code
    } call;                       // was freed since (run.cpp)
  };
  uint32_t frame_header = 0;   // OPEN_*: the frame's header, the naming word's symbol in
                               // it (SAME_OBJECT: the compiled object's layout; LOOP_STEP:
                               // the count of foreach's local words),
  NodeRef frame_context = 0;   // it, and that word's context; SAME_OBJECT: the context of
                               // the object compiled for; CALL_FUNCTION: the context of
                               // the function whose code `call` holds (0: none)
  Cell v{};   // a constant, a callable or an op!
};

// Where an instruction stands: for the code near errors and for a hand-over.
struct Site {
  int32_t block = 0;        // index in Body::blocks
  int32_t expression = 0;   // where the block's current expression starts
  int32_t pos = 0;          // the instruction's own cell (the value it makes starts here)
  int32_t end = 0;          // the position after the value it completes
  int32_t op = 0;           // operators: the operator's word
  int32_t construct = 0;    // the innermost enclosing construct
  int16_t slot = 0;         // where its value starts (offset from the base)
  bool prefix = false;      // no operators apply after its value (an op's right operand)
};

// The enclosing expressions, for a hand-over: each says what the general path
// does once the expression inside it is complete, and where its own value then
// stands in its parent.
enum ConstructKind : uint8_t {
  C_BODY,        // the body: the rest of it, then the function returns
  C_PAREN,       // a paren: the rest of it, then its value is complete at `end`
  C_BRANCH,      // a branch: the rest of it, then the conditional at `slot` closes
  C_ARGUMENT,    // argument k of the call at `slot`: the rest of its arguments, the call
  C_CONDITION,   // the condition of the conditional at `slot`: its branches
  C_OPERAND,     // the right operand of the op whose frame is open at `slot`
  C_SET,         // the value of the set-word `word`
  C_RETURN,      // the argument of return, its frame open at `slot`
  C_RETURN_HERE, // the argument of a return with no frame of its own (value at `slot`)
  C_WHILE_COND,  // a while's condition, its loop frame's first cell at `slot` + 3: the
  C_WHILE_BODY,  // rest of the loop, or its body: the loop from its next test
  C_SET_PATH,    // the value of the set-path `word` (a path in Body::words)
  C_CASE_COND,   // a condition of the case whose frame is open at `slot`: its arm
                 // or the rest of the cases, then the case closes
  C_TRUTH_ITEM,  // a value of any (k 1) or all (k 0), its frame open at `slot`: the
                 // rest of the walk, then the call closes
  C_SWITCH,      // the value of the switch whose frame is open at `slot` (k 1 with
                 // /default): its blocks gathered, the native called, the call closed
  C_LOOP_BODY,   // the body of loop native k (LoopKind) whose call is at `slot`: the
                 // rest of the run, the loop's next steps, then the call closes
  C_REDUCE_ITEM, // an expression of reduce's block, its call at `slot`: its value
                 // added (none when the block is done), the rest of the block
                 // reduced, then the call closes
  C_COMPOSE,     // the walk of compose's block, its call at `slot`: the rest of the
                 // block composed, then the call closes
  C_COMPOSE_PAREN,   // a paren of compose's block (inside its C_COMPOSE): the rest of
                     // the paren in its frame, its value spliced, then the walk from
                     // `end` in compose's block
};

struct Construct {
  ConstructKind kind;
  bool prefix = false;      // its value stands where no operators apply
  int16_t slot = 0;         // its value's cell (offset from the base)
  int32_t parent = -1;
  int32_t block = 0;        // the block its own expressions stand in
  int32_t outer = 0;        // the block its value stands in (the parent's)
  int32_t expression = 0;   // where the outer block's expression that holds it starts
  int32_t end = 0;          // blocks: the position after the block in the outer block
  int32_t k = 0;            // C_ARGUMENT: the argument; C_CONDITION: 0 if, 1 unless,
                            // 2 either; C_OPERAND, C_RETURN*: the op's or return's
                            // callable in Body::words
  int32_t word = -1;        // index in Body::words: the call's, op's or set-word's word
  int32_t top = 0;          // C_WHILE_*, C_LOOP_BODY: the loop's step and the instruction
  int32_t exit = 0;         // that closes the loop (where continue and break go)
  int32_t layout = -1;      // C_ARGUMENT: the call's CallLayout in Body::layouts, -1 for
                            // a plain call's (frame cell k is argument k)
};

// How a call fills its frame where it is not a plain call's (argument k in cell k):
// a call with refinements (`append/only`, `o/f/ref`), or of a function whose spec
// has refinements. Cell by cell from the first after the callable: an argument
// evaluated from the code and checked against its arguments cache entry, one taken
// as it stands (a native's leading lit-word or get-word entries), or what a
// function's frame holds for its refinements (true or false) and for the arguments
// of those not used (none). A native's frame holds only the arguments it takes, the
// fixed ones and then each refinement's in the order the path names them, and its
// view of the call says where each refinement's start (NativeCall).
enum FrameFill : uint8_t { F_ARGUMENT, F_LITERAL, F_TRUE, F_FALSE, F_NONE };
struct FrameCell {
  FrameFill fill;
  int16_t entry;   // its entry in the callee's arguments cache
};
struct CallLayout {
  std::vector<FrameCell> cells;
  int32_t refinements[NativeCall::MAX_REFINEMENTS];
};

// The loop natives a code runs as jumps (LOOP_OPEN, LOOP_STEP, C_LOOP_BODY): their
// arguments, and how a step sets the loop's word.
// Each keeps its state in its call's argument cells once it has taken them (the
// natives read them once), where a hand-over finds it (natives::resume_loop):
// loop [count, iterations begun]; repeat [word, count, the word's last value];
// foreach [words, position walked, the count of words]; forall [word, the series at
// the start]; forever and until [body].
inline int32_t loop_arguments(natives::LoopKind kind) {
  switch (kind) {
    case natives::LoopKind::FOREVER: case natives::LoopKind::UNTIL: return 1;
    case natives::LoopKind::LOOP: case natives::LoopKind::FORALL: return 2;
    default: return 3;
  }
}
// The loop frame's first cell of a C_LOOP_BODY (offset from the base).
inline int32_t loop_first(const Construct& c) {
  return c.slot + 1 + loop_arguments(natives::LoopKind(c.k));
}
enum LoopWord : uint8_t {
  LOOP_WORD_SET,      // context::set on Body::words[y] (an object's field, a words block)
  LOOP_WORD_LOCAL,    // the frame's local x
  LOOP_WORD_GLOBAL,   // the guarded slot of a context that tracks no writes
  LOOP_WORD_LOCALS,   // foreach's block of words, all locals: frame_header of them from
                      // Body::loop_locals[x]
};
inline uint8_t loop_operation(natives::LoopKind kind, LoopWord word) {
  return uint8_t(uint8_t(kind) | word << 4);
}
inline natives::LoopKind loop_kind_of(const Instr& i) { return natives::LoopKind(i.operation & 15); }
inline LoopWord loop_word_of(const Instr& i) { return LoopWord(i.operation >> 4); }

// One case of a compiled switch: a value of the cases block and the instruction its
// arm starts at. A value equals a case of its own type only; words (which are
// equal when their symbols resolve to one) and integers compare by key, anything
// else as the native compares it (block::compare_cells).
inline bool keyed(uint8_t type) {
  switch (type) {
    case T_WORD: case T_LIT_WORD: case T_SET_WORD: case T_GET_WORD: case T_REFINEMENT:
    case T_ISSUE: case T_INTEGER:
      return true;
    default:
      return false;
  }
}
inline uint64_t key_of(const Cell* value) {
  return value->is(T_INTEGER) ? uint64_t(integer::get(value))
                              : symbol::resolve(word_cell::symbol(value));
}
struct SwitchCase {
  uint8_t type;
  bool by_key;
  uint64_t key = 0;
  int32_t arm = 0;
  Cell value{};
};

// What the code assumed of a word of a context whose values live in a block. The
// binding version moves when a callable or op! is overwritten, not when one is
// written over a plain value: a slot the code needs to hold no callable or op! is
// read live and tested where it is used.
enum GuardKind : uint8_t {
  G_CALLEE,   // the slot holds `expected` (a callable or op!), or a function of its shape
  G_SLOT,     // only the slot's place: its value is read live
};

// Whether a callee guard that found `expected` in its slot holds with `live` there:
// the same value, or a function of the same shape (a site reads the slot live, and
// such a write moves no version: runtime/core/binding.h).
inline bool same_callee(const Cell& expected, const Cell& live) {
  return (expected.header == live.header && expected.w1 == live.w1 && expected.w2 == live.w2 &&
          expected.w3 == live.w3) ||
         !binding::moves(&expected, &live);
}

struct Guard {
  GuardKind kind;
  Cell word;           // names the context and the index
  Cell expected{};     // G_CALLEE
  const Cell* slot = nullptr;
  std::vector<int32_t> users;   // instructions that hold the slot (moved with it)
};

// What the earlier codes of one block met: how many went stale because a guard
// failed, and those guards' words. From LIVE_AFTER_MISSES on, a site of such a word
// is made a live site (EVAL_VALUE for a call or a method path: the general path's
// step for that one value; the general path for the rest of the block for any
// other) instead of a guard that would fail again, so that what compiling a block
// costs is bounded per block, not per call.
constexpr int32_t LIVE_AFTER_MISSES = 2;
struct History {
  int32_t misses = 0;
  std::vector<Cell> words;
};

// One element after a path's first word, as PATH_GET reads it: the element itself,
// a local's or a guarded global's value (a get-word), or a paren of numbers and
// operators (a first operand, then `ops` operators each with its right operand in
// the steps that follow it, of kind P_OPERAND_*). Each step's value is found
// without running code; whatever it cannot find that way (a value of another type,
// a number the short cut does not take) sends the whole path to the general path,
// which then finds it again from the start, as nothing ran meanwhile.
// A step into an object keeps where it last found its field (path_steps.cpp): the
// object's layout, the field's symbol and its index there, so that another object
// of that layout (the same words in the same order) is read by index, with no
// lookup by name. Only numbers are kept, never a node, so a collection leaves it
// good.
enum PathStepKind : uint8_t { P_CONSTANT, P_LOCAL, P_GLOBAL, P_PAREN };
struct PathStep {
  PathStepKind kind;
  uint8_t operation = 0;   // an operator's numeric short cut (the steps of a paren)
  int16_t local = 0;       // P_LOCAL
  int32_t guard = 0;       // P_GLOBAL: the guard whose slot holds the value
  int32_t ops = 0;         // P_PAREN: the operators after its first operand
  bool exact = false;      // the field's word is spelt as the element (a set may go by index)
  uint32_t layout = 0;     // the layout of the object a field was last found in (0: none),
  uint32_t symbol = 0;     // the field's symbol
  int32_t field = 0;       // and its index there
  Cell value{};            // P_CONSTANT
};

// Why a code was dropped (run.cpp counts them): a guard failed; one of its blocks was
// edited or freed; a collection freed a value it names besides its blocks (a callee
// or an object found in a slot when it was made, since replaced and dropped); a
// collection found it had misread where an expression it hands over ends (a callee
// of another arity since: each run hands the rest of its block over), and a code made
// afresh reads it as it is now.
enum Drop : uint8_t {
  KEPT,
  DROPPED_BY_A_GUARD,
  DROPPED_BY_AN_EDIT,
  DROPPED_BY_A_COLLECTION,
  DROPPED_AS_MISREAD,
  DROP_REASONS
};

// How many codes were made, of each kind, how many of them with live sites, how many
// copies of methods were attached to a code they share, how many bodies bound to a
// new function kept the code made for the one before, how many codes were kept
// through at least one collection, and how many dropped, for each reason:
// printed on standard error at the end of a process run with ZOL_FLAT_STATS set
// (bench/dynamic.sh shows them).
struct Counts {
  uint64_t bodies = 0, blocks = 0, loops = 0, live = 0;
  uint64_t attached = 0;   // copies of methods attached to a code they share
  uint64_t rebound = 0;    // bodies made into a function again that kept their code
  uint64_t specs_kept = 0; // object specs made into an object again that kept theirs
  uint64_t kept = 0;
  uint64_t dropped[DROP_REASONS] = {};
};
const Counts& codes_counted();

// Where a cell a code read stands in the blocks it inlined: the block's index in
// Body::blocks and the position there; block -1 for none (a value the compiler
// made, the body itself).
struct Place {
  int32_t block = -1;
  int32_t pos = 0;
};

// What the registry's entries name (prepared.h): a code, or the attachment of a
// copied method's body to the code it shares (Attachment).
// Each form that is good (a code) or attached (an attachment) is on its kind's list
// in run.cpp, at `listed`: what a collection walks to keep, drop or detach it and
// to rewrite the node words it keeps outside cells when nodes move.
struct Form {
  bool attachment = false;
  bool detached = false;   // an attachment's: one of its copy's blocks was edited,
                           // freed or taken since (here, where it costs no room)
  int32_t listed = -1;     // its index in its list; -1: not listed
};

// A relative code (Body::relative) serves every copy of a method whose body matches
// the one it was compiled from: what a copy's cells are made of (its own object, its
// function's context, its literals and inlined blocks) is read through the running
// copy, never taken from the model. The copy's blocks that the code inlines share
// one registry entry naming the copy's Attachment (prepared::share), so that an edit
// of any of them detaches that copy alone (its next run makes it a code of its own)
// and frees the attachment.
// Attachments are slots of a pool (run.cpp) that never move: `listed` is the slot's
// index there.
struct Attachment : Form {
  struct Body* code = nullptr;   // the code the copy shares (it counts the attachment
                                 // among its entries)
  NodeRef context = 0;           // the copy's function context (0 once detached or free)
  uint32_t next_free = 0;        // a free slot's: the next free slot's index + 1 (0: none)
  Attachment() { attachment = true; }
};
// One per attached copy, thousands in a program that makes objects.
static_assert(sizeof(Attachment) <= 24);

struct Body : Form {
  bool block = false;         // a block's code (a loop's body), not a function body's
  bool loop = false;          // a while loop's code (a block's): blocks 0 and 1 are its
                              // condition and body, run by the native from its test
  NodeRef context = 0;        // the function context its locals belong to: the
                              // function's own, or for a block's code the context
                              // of the function running when it was made (or 0)
  int32_t head = 0;           // the block's head it was compiled from
  int32_t frame_size = 0;     // a function's frame cells below the base (arguments,
                              // refinements, locals)
  int32_t depth = 0;          // cells the code itself uses above the base, at most
  int32_t room = 0;           // cells it needs free above the base to run: its depth and
                              // GENERAL_SLACK; a function's at least the cells a call
                              // leaves free (stack::CALL_RESERVE_CELLS), so that a call
                              // tests both at once
  uint64_t version = 0;       // the binding version its guards last held at
  uint64_t stale_cycle = 0;   // the collector's cycles when it went stale: its history
                              // names what is live while no collection ran since
  bool valid = true;          // false once an inlined block changed or a guard failed
  Drop dropped = KEPT;        // why valid went false
  bool live_sites = false;    // some site of it is a live one (History)
  History history;            // of its block, its own miss included once it missed
  int32_t running = 0;        // light frames running it
  int32_t entries = 0;        // registry entries that name it
  uint64_t mark = 0;          // 1 + the collection that last pinned it
  // What a collection reads of a good code (run.cpp): whether it was kept through one
  // before, and the nodes that must survive for it to be kept through this one (none
  // listed yet before its first collection): its first blocks, its context, a relative
  // code's model object and what the values a slot held when it was made name
  // (name_what_may_die).
  bool kept = false;
  bool misread = false;       // an expression it hands over ended elsewhere than it read
  std::vector<NodeRef> named;
  std::vector<Instr> code;
  std::vector<Site> sites;
  std::vector<Construct> constructs;
  std::vector<Cell> blocks;   // the blocks inlined: 0 is the body
  std::vector<int32_t> walkers;   // per block: the C_CASE_COND or C_TRUTH_ITEM whose
                                  // native walks it, or -1 (near_place)
  std::vector<Cell> words;    // words that name frames, and set-words
  std::vector<Guard> guards;
  std::vector<int32_t> layout_tests;   // the SAME_OBJECT instructions
  std::vector<PathStep> path_steps;    // the elements PATH_GET instructions read
  // The layouts of the calls that are not plain, each apart: a CALL_NATIVE holds its
  // refinements' address (and a code with none allocates nothing for them).
  std::vector<std::unique_ptr<CallLayout>> layouts;
  std::vector<SwitchCase> switch_cases;   // the cases SWITCH instructions match
  std::vector<int16_t> loop_locals;       // the locals foreach's words name (LOOP_STEP)
  std::vector<Cell> held;     // every cell above: marked in place while it runs
  // A relative code: compiled from a model method (its function context `context`,
  // its own object's context `own`) for every copy of it attached to it. Fields of
  // the own object are read through the running copy's (OWN_*), and whatever of the
  // body a copy has its own of (a literal series, a word bound to the own object or
  // to the function) through the running copy's cells at the same place.
  bool relative = false;
  NodeRef own = 0;
  uint32_t shape = 0;               // the model's (function::shape_of): a copy's is the same
  std::vector<Place> places;        // per inlined block but the first: its place in the
                                    // block that holds it (a copy's is found there)
  std::vector<Place> word_places;   // per entry of words: the cell it was read from

  // The copies of words bound to its function's context (a block's: the object it
  // was made for) and the node words naming that context (its own, its
  // instructions' frames'), listed at its first move to another function or object
  // made from its block (run.cpp, move_with_binding): addresses in the tables above,
  // which stay where they are once the code is made.
  bool context_listed = false;
  std::vector<Cell*> context_words;
  std::vector<NodeRef*> context_nodes;
  std::vector<uint32_t> links_kept;   // its blocks' links, while such a move runs

  size_t bytes = 0;           // what it holds outside the series frames, as reported
                              // to the memory manager's budget (memory::took_outside)

  // The blocks it was made from, first in blocks: a loop code's condition and body,
  // any other code's one block.
  size_t roots() const { return loop ? 2 : 1; }

  // Calls f on every cell the code keeps a copy of, wherever it keeps it: what a
  // collection rewrites when nodes move. A field of cells added to the code is added
  // here (and its cells to held). The history's words are not among them: a code only
  // compares them, so a collection forgets those whose context died.
  template <class F>
  void for_each_cell(F&& f) {
    for (std::vector<Cell>* cells : {&held, &blocks, &words})
      for (Cell& c : *cells) f(c);
    for (Guard& g : guards) {
      f(g.word);
      f(g.expected);
    }
    for (Instr& i : code) f(i.v);
    for (PathStep& p : path_steps) f(p.value);
    for (SwitchCase& s : switch_cases) f(s.value);
  }
};

// The place an error at an expression of one of a code's blocks names near it, as
// the general path names it. A block run as code (the body, a paren, a branch, a
// while's blocks) names itself, at the expression. The natives that walk a block of
// values (case's conditions, any's and all's values) evaluate them without naming
// the block, so an error there names the place that called the native: the
// expression that holds the call in the block around it, itself named the same way
// when that block is walked too. Flat code names its errors (near_of), the general
// path's steps it makes and what it hands over from this one place, so that
// whatever raises inside such a block, and however the general path took over
// there, the error names what it names on the general path.
struct NearPlace {
  int32_t block;
  int32_t expression;
};
inline NearPlace near_place(const Body& b, int32_t block, int32_t expression) {
  for (int32_t c; (c = b.walkers[size_t(block)]) >= 0;) {
    const Construct& walker = b.constructs[size_t(c)];
    block = walker.outer;
    expression = walker.expression;
  }
  return NearPlace{block, expression};
}

// Compiles a function's body for its context, the collector held off meanwhile;
// null when the body is not one the flat code runs (run.cpp then leaves it to the
// general path). The registry entries of the blocks it inlines are attached.
// `history` is what the block's earlier codes met (null: nothing). With `own` (the
// context of the object a copied method was copied for) the code is relative: the
// model of the code its copies share (Body::relative).
Body* compile(const Cell* function, const Cell* body, const History* history, NodeRef own = 0);
// The same for a block run again and again in a frame of another's (a loop's body
// or condition): its value goes to the first cell it is run at. A condition's code
// is made only when it runs code.
Body* compile_block(const Cell* block, bool condition, const History* history);
// The code of a while loop, run in the loop frame the native opened: its condition
// and body inlined, a branch out of the loop and a jump back to its next step.
Body* compile_loop(const Cell* condition, const Cell* body, const History* history);

// Lists what must survive a collection for a good code to be kept through it
// (Body::named), at the first collection it meets with its first blocks alive.
void name_what_may_die(Body* body);

// Whether every guard of a body still holds now (after the binding version moved):
// -1 when they do, the slots found again and the users moved to them; else the
// index of a guard that fails. With `only`, the guards of words bound to that
// context alone (the code moved to it, the others as they were).
int32_t guards_hold(Body* body, NodeRef only = 0);

}  // namespace zol::interpreter::flat
