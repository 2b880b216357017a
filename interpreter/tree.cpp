// Function bodies compiled into trees of nodes (see tree.h).
//
// When. A body gets its tree at its second untraced run (its buffer's link goes
// from LINK_NONE to LINK_RAN_ONCE at the first, and names the tree's registry entry
// from the second: prepared.h). A body no tree can start with gets a tree that says
// so, so it is not compiled again. The tree is freed when the registry drops the
// entry (the body edited, freed or renumbered) and nobody runs it.
//
// Nodes. Each top-level expression of the body becomes one node, whose children
// are its operands and arguments:
//   LITERAL       a value pushed as it is;
//   LOCAL         an argument or local, read by its index in the function's frame;
//   GLOBAL        a word of another context, read from its value slot;
//   FUSED         `local op constant` / `local op local` on numbers, computed in
//                 place (short_cut.h's arithmetic);
//   OPERATOR      `left op right` for anything else, the op's frame opened as the
//                 general path opens it when the right operand runs code;
//   CALL          a function or native of plain spec named by a word: its frame,
//                 its arguments gathered straight into it, then its body or entry;
//   CONDITIONAL   if / unless / either with literal branches, inlined;
//   RETURN        return and its value;
//   PAREN         a paren, its expressions inlined;
//   SET           a set-word and its value;
//   GENERIC_PAREN a paren no tree can hold, run by the general path.
// A body expression the compiler cannot follow (a path, a refinement, a get-word...)
// ends the tree there: the rest of the body runs on the general path.
//
// What a tree trusts, and how it knows it still holds. The meaning of every word
// outside the frame (callees, operators, conditionals, the words read) as the
// binding version (runtime/core/binding.h) stood at compile time, and the cells of
// every block it inlined (the body, its parens and branches, each carrying a
// registry entry, whose drop bumps prepared::edits). Both are checked at entry and
// after every node that ran code (one compare each, with the status word that says
// a trace started or an exit is pending): between those points no code runs, so no
// word or cell can change. A version that moved is checked word by word at the next
// entry; edits make a new tree. Locals are read by frame index and their content
// checked (a local that now holds a callable or an op! is a miss).
//
// Hand-over. Nodes keep the general path's stack and frames, so at a miss, or when
// a check after a node fails, the general path goes on from the same state: the
// node that missed evaluates its value there (expression_at), and each node above
// it continues as the general path would from the position reached (the operators
// after a value, the remaining arguments of a call, a conditional's branches, the
// rest of a block), reporting that position upward instead of ON. Errors name the
// code near them as a block run would: each inlined block's run names its code, and
// each expression's start is stored in it.
#include "interpreter/tree.h"

#include <memory>
#include <vector>

#include "interpreter/arguments.h"
#include "interpreter/eval.h"
#include "interpreter/prepared.h"
#include "interpreter/short_cut.h"
#include "interpreter/trace.h"
#include "runtime/collector/collector.h"
#include "runtime/core/binding.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"

namespace zol::interpreter::tree {
namespace {

enum Kind : uint8_t {
  LITERAL, LOCAL, GLOBAL, FUSED, OPERATOR, CALL, CONDITIONAL, RETURN, PAREN, SET,
  GENERIC_PAREN,
};

// What a node answers: ON when it ran as compiled (its value pushed, the tree's
// checks holding), else the position in its block where the general path stands
// after taking over (the value pushed as the general path would leave it).
constexpr int32_t ON = -1;

struct Node {
  Kind kind;
  bool runs_code = false;   // the node may run code: its parent checks after it
  bool pure_right = false;  // OPERATOR: the right operand runs no code (no frame)
  uint8_t conditional = 0;  // CONDITIONAL: conditional_kind's answer
  int32_t pos = 0;          // the node's first cell in its block
  int32_t end = 0;          // the position after its expression
  int32_t index = -1;       // LOCAL, FUSED: the frame slot (FUSED: the left one)
  int32_t index2 = -1;      // FUSED: the right operand's frame slot, or -1 (constant)
  int32_t next_local = -1;  // a local word follows the expression: its frame slot
  int operation = NO_OPERATION;   // FUSED, OPERATOR
  Cell word{};     // CALL, CONDITIONAL, RETURN, SET: the word; OPERATOR: the op's word
  Cell value{};    // LITERAL, FUSED: the value; CALL, CONDITIONAL, RETURN: the callee;
                   // OPERATOR: the op's source; PAREN, GENERIC_PAREN: the block
  const Cell* slot = nullptr;   // a word's slot as compiled (guarded by the version)
  Cell op{};                    // OPERATOR, FUSED: the op! as compiled
  // CALL of a function: the callee's tree as last found, good while no tree was
  // freed since (callee_generation).
  mutable struct Tree* callee = nullptr;
  mutable uint64_t callee_generation = 0;
  std::vector<Node*> kids;      // operands, arguments, condition and branches, a block's expressions
};

struct Tree {
  NodeRef context = 0;       // the function context its locals belong to
  bool general = false;      // no tree: the general path runs the body
  uint64_t version = 0;      // the binding version its words were checked at
  uint64_t edits = 0;        // prepared::edits when it was made
  int running = 0;           // runs in progress: a drop then frees it at the end
  bool dropped = false;
  Node* root = nullptr;      // the body's expressions (a PAREN of the body)
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<NodeRef> blocks;   // the blocks inlined (body first), for verify mode
  size_t size() const { return sizeof(Tree) + nodes.size() * sizeof(Node); }
};

size_t live_bytes = 0;
uint64_t generation = 1;   // bumped whenever a tree is dropped: cached callee trees go

// The value slot of a word of a context whose values live in a block, its values
// block armed so that any writer that could break a cached slot bumps the version
// (binding.h); null for other words.
const Cell* armed_slot(const Cell* word) {
  binding::SlotCache cache;
  NodeRef context = word_cell::context(word);
  if (!context) return nullptr;
  return binding::fill(&cache, context, word_cell::index(word));
}

bool plain_type(uint8_t type) {
  return !is_callable(type) && type != T_UNSET && type != T_OP;
}

// --- the compiler ---------------------------------------------------------------------------

// Follows a block's cells as the evaluator would read them now, making nodes; any
// shape it does not know makes `ok` false.
struct Compiler {
  Tree* tree;
  bool ok = true;

  Node* make(Kind kind, int32_t pos) {
    tree->nodes.push_back(std::make_unique<Node>());
    Node* node = tree->nodes.back().get();
    node->kind = kind;
    node->pos = pos;
    return node;
  }
  Node* fail() {
    ok = false;
    return nullptr;
  }

  bool is_local(const Cell* word) const {
    return word->is(T_WORD) && word_cell::context(word) == tree->context &&
           word_cell::index(word) >= 0;
  }

  // The expressions of a block (body, paren, branch) as a PAREN node's children,
  // the block's buffer given a registry entry so that an edit of it is seen.
  Node* block(const Cell* block_cell, int32_t pos_in_parent) {
    NodeRef node = series_cell::node(block_cell);
    SeriesBuffer* b = memory::buffer_of(node);
    if (b->link == LINK_CONTEXT_VALUES) return fail();   // its edits bump no edit count
    if (b->link < LINK_FIRST_ID) prepared::attach(b, nullptr);
    tree->blocks.push_back(node);
    Node* seq = make(PAREN, pos_in_parent);
    seq->value = *block_cell;
    seq->end = pos_in_parent + 1;
    int32_t head = series_cell::head(block_cell);
    const Cell* cells = std::as_const(*b).cells();
    int32_t n = int32_t(b->cell_count());
    for (int32_t pos = head < 0 ? 0 : head; pos < n && ok;) {
      Node* e = expression(cells, n, pos);
      if (!ok) return nullptr;
      seq->kids.push_back(e);
      seq->runs_code |= e->runs_code;
    }
    return ok ? seq : nullptr;
  }

  // One expression: a value and the operators after it.
  Node* expression(const Cell* cells, int32_t n, int32_t& pos) {
    Node* left = value(cells, n, pos);
    while (ok && pos < n) {
      const Cell* op_word = cells + pos;
      const Cell* op = op_word->is(T_WORD) ? bound_value(op_word) : nullptr;
      if (!op || !op->is(T_OP)) break;
      // An op named by a local is read from the frame: left to the general path.
      if (armed_slot(op_word) != op) return fail();
      left = operator_node(cells, n, pos, left, op);
    }
    if (!ok) return nullptr;
    if (pos < n && is_local(cells + pos)) left->next_local = word_cell::index(cells + pos);
    return left;
  }

  Node* operator_node(const Cell* cells, int32_t n, int32_t& pos, Node* left, const Cell* op) {
    int operation = int(native::op_operation(op));
    Cell source = native::op_source(op);
    const Cell& cache = args::cache_of(source);
    if (!(cache.header & args::PLAIN_SPEC) || args::plain_count(cache) != 2 ||
        is_callable(source.type()) == false || source.is(T_FUNCTION) || source.is(T_ROUTINE))
      return fail();
    Node* node = make(OPERATOR, left->pos);
    node->index = pos;   // the op's own position
    node->word = cells[pos];
    node->slot = armed_slot(cells + pos);
    node->op = *op;
    node->value = source;
    node->operation = operation;
    pos++;
    if (pos >= n) return fail();
    Node* right = value(cells, n, pos);
    if (!ok) return nullptr;
    node->end = pos;
    bool number_right = right->kind == LITERAL &&
                        (right->value.is(T_INTEGER) || right->value.is(T_FLOAT));
    if (left->kind == LOCAL && (number_right || right->kind == LOCAL) &&
        operation != NO_OPERATION) {
      node->kind = FUSED;
      node->pos = left->pos;
      node->index = left->index;
      node->index2 = right->kind == LOCAL ? right->index : -1;
      node->value = right->value;
      node->kids = {left};   // kept for its position only
      return node;
    }
    node->kids = {left, right};
    node->pure_right = right->kind == LITERAL || right->kind == LOCAL || right->kind == GLOBAL;
    node->runs_code = true;   // an op without a short cut calls its native
    return node;
  }

  Node* value(const Cell* cells, int32_t n, int32_t& pos) {
    if (pos >= n) return fail();
    const Cell* at = cells + pos;
    uint8_t type = at->type();
    int32_t start = pos;
    if (type == T_PAREN) {
      pos++;
      Compiler inner{tree};
      Node* node = inner.block(at, start);
      if (inner.ok) return node;
      Node* generic = make(GENERIC_PAREN, start);
      generic->value = *at;
      generic->end = pos;
      generic->runs_code = true;
      return generic;
    }
    if (type == T_SET_WORD) return set_node(cells, n, pos);
    if (type == T_WORD) return word_node(cells, n, pos);
    if (type == T_GET_WORD || type == T_LIT_WORD || type == T_ISSUE || type == T_PATH ||
        type == T_SET_PATH || type == T_GET_PATH || type == T_LIT_PATH || is_callable(type) ||
        type == T_OP)
      return fail();
    Node* node = make(LITERAL, start);
    node->value = *at;
    node->end = ++pos;
    return node;
  }

  Node* set_node(const Cell* cells, int32_t n, int32_t& pos) {
    const Cell* at = cells + pos;
    if (!bound_value(at)) return fail();
    Node* node = make(SET, pos);
    node->word = *at;
    pos++;
    if (pos >= n) return fail();
    Node* value_node = expression(cells, n, pos);
    if (!ok) return nullptr;
    node->kids = {value_node};
    node->runs_code = true;   // a change handler may hear of the set
    node->end = pos;
    return node;
  }

  Node* word_node(const Cell* cells, int32_t n, int32_t& pos) {
    const Cell* at = cells + pos;
    int32_t start = pos;
    if (is_local(at)) {
      Node* node = make(LOCAL, start);
      node->index = word_cell::index(at);
      node->end = ++pos;
      return node;
    }
    const Cell* slot = armed_slot(at);
    if (!slot) return fail();
    if (plain_type(slot->type()) || slot->is(T_UNSET)) {
      Node* node = make(GLOBAL, start);
      node->word = *at;
      node->slot = slot;
      node->end = ++pos;
      return node;
    }
    if (slot->is(T_OP)) return fail();
    const Cell& callable = *slot;
    pos++;
    if (is_return_native(callable)) {
      Node* node = make(RETURN, start);
      node->word = *at;
      node->value = callable;
      node->slot = slot;
      node->runs_code = true;
      Node* argument = expression(cells, n, pos);
      if (!ok) return nullptr;
      node->kids = {argument};
      node->end = pos;
      return node;
    }
    if (int kind = conditional_kind(callable)) return conditional(cells, n, pos, start, at, slot, kind);
    const Cell& cache = args::cache_of(callable);
    if (!(cache.header & args::PLAIN_SPEC) || callable.is(T_ROUTINE)) return fail();
    Node* node = make(CALL, start);
    node->word = *at;
    node->value = callable;
    node->slot = slot;
    node->runs_code = true;
    for (int32_t k = 0; k < args::plain_count(cache); k++) {
      if (pos >= n) return fail();   // a missing argument: the general path's error
      Node* argument = expression(cells, n, pos);
      if (!ok) return nullptr;
      node->kids.push_back(argument);
    }
    node->end = pos;
    return node;
  }

  Node* conditional(const Cell* cells, int32_t n, int32_t& pos, int32_t start, const Cell* at,
                    const Cell* slot, int kind) {
    Node* node = make(CONDITIONAL, start);
    node->word = *at;
    node->value = *slot;
    node->slot = slot;
    node->conditional = uint8_t(kind);
    node->runs_code = true;
    if (pos >= n) return fail();
    Node* condition = expression(cells, n, pos);
    if (!ok) return nullptr;
    node->kids = {condition};
    int count = kind == 3 ? 2 : 1;
    for (int i = 0; i < count; i++, pos++) {
      if (pos >= n || !cells[pos].is(T_BLOCK)) return fail();
      Compiler inner{tree};
      Node* branch = inner.block(cells + pos, pos);
      if (!inner.ok) return fail();
      node->kids.push_back(branch);
    }
    // An operator after the last branch would take it as its left operand.
    if (pos < n && cells[pos].is(T_WORD)) {
      const Cell* op = bound_value(cells + pos);
      if (op && op->is(T_OP)) return fail();
    }
    node->end = pos;
    return node;
  }
};

// No collection runs while a tree is made: the compiler holds the cells and slots it
// reads, and building a callee's arguments cache allocates (the cache stays
// reachable from its callable).
Tree* compile(const Cell* body, NodeRef context) {
  collector::Pause no_collection;
  auto tree = std::make_unique<Tree>();
  tree->context = context;
  Compiler compiler{tree.get()};
  if (context && context::values_on_stack(context)) {
    // The body's expressions up to the first the compiler cannot follow.
    NodeRef node = series_cell::node(body);
    tree->blocks.push_back(node);
    Node* root = compiler.make(PAREN, 0);
    root->value = *body;
    const SeriesBuffer* b = memory::buffer_of(node);
    const Cell* cells = b->cells();
    int32_t n = int32_t(b->cell_count());
    int32_t head = series_cell::head(body);
    for (int32_t pos = head < 0 ? 0 : head; pos < n;) {
      Node* e = compiler.expression(cells, n, pos);
      if (!compiler.ok) break;
      root->kids.push_back(e);
    }
    tree->root = root;
    tree->general = root->kids.empty();
  } else {
    tree->general = true;
  }
  // Arming values blocks and attaching the inlined blocks may have moved both
  // counters: the tree starts from now.
  tree->version = binding::version();
  tree->edits = prepared::edits;
  live_bytes += tree->size();
  return tree.release();
}

// --- running ----------------------------------------------------------------------------------

struct Run {
  Tree* tree;
  Cell* frame;   // the function's arguments and locals
};

// Whether the tree still holds after a node that ran code: no exit pending, no
// trace started, no word's meaning and no inlined block changed.
[[gnu::always_inline]] inline bool holds(const Run* r) {
  return !exits::leaving() && binding::version() == r->tree->version &&
         prepared::edits == r->tree->edits;
}

// A node's answer once it ran: ON while the tree holds, else its end, where the
// general path goes on.
[[gnu::always_inline]] inline int32_t answer(const Node* node, const Run* r) {
  return !node->runs_code || holds(r) ? ON : node->end;
}

int32_t run(const Node* node, Run* r, const Code* code);
bool run_block(const Node* seq, Run* r, Cell* first);

// The general path's value at the node's position (no operators after it): for a
// node that missed before it ran anything.
int32_t hand_value(const Node* node, const Code* code) {
  return expression_at(*code, node->pos, code->at(node->pos), true);
}

// The operators after a value that a node pushed at start, when the general path
// goes on from pos (a miss below, or a check that failed after the value).
int32_t operators_from(const Code* code, int32_t pos, Cell* start) {
  if (exits::pending) return pos;
  return operators_after(*code, pos, start);
}

// A local that now holds an op! after an expression would make it an operator: the
// general path takes the expression's end then.
[[gnu::always_inline]] inline bool op_follows(const Node* node, const Run* r) {
  return node->next_local >= 0 && r->frame[node->next_local].is(T_OP);
}

// A call's close: close_call_at, with its commonest case inline.
[[gnu::always_inline]] inline void close(const Code* code, int32_t pos, Cell* result,
                                         const Cell* name) {
  if (exits::leaving()) [[unlikely]] {
    close_call_at(*code, pos, result, name);
    return;
  }
  *result = *stack::arguments;
  stack::unwind_to(result + 1);
}

void check_argument(const Cell& callable, const Cell& word, int32_t k) {
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callable));
  if (!args::allows(cache->cells()[k], (stack::top - 1)->type())) [[unlikely]]
    args::wrong_type(callable, word, k);
}

// A call's arguments from the k-th on, by the general path from pos, then its
// call and close, as gather_named and call_word end it. Answers the position after.
int32_t finish_call(const Node* node, const Cell& callable, const Cell& word, const Code* code,
                    int32_t k, int32_t pos, Cell* result) {
  int32_t count = int32_t(node->kids.size());
  for (; k < count; k++) {
    const Cell* at = code->peek(pos);
    if (!at) [[unlikely]] args::missing(callable, word, k);
    pos = expression_at(*code, pos, at, false);
    if (exits::pending) return pos;
    check_argument(callable, word, k);
  }
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callable));
  if (callable.is(T_FUNCTION)) {
    if (exits::leaving()) {
      if (exits::pending) return pos;
      if (trace::event_leaves(trace::CALL, &code->block, pos, &callable, &word)) return pos;
    }
    args::make_locals(cache);
    enter_function(callable, word);
  } else {
    args::call_plain_here(callable, cache, count, *code, pos, &word);
  }
  if (exits::pending) return pos;
  return close_call_at(*code, pos, result, &word);
}

void run_root(Tree* tree, const Cell* body, Cell* base);
bool usable(const Tree* tree, NodeRef context);

// What a function's guard does with the exits it receives: return and exit end the
// function there; the others go on past it.
void pass_on_other_exits(uint32_t code) {
  if (code != exits::RETURN && code != exits::EXIT) exits::pending = code;
}

// A function called from a CALL node, its frame open and its arguments and locals
// in place: its body's tree entered from here when the node knows a good one and
// nothing asks for the general entry (a trace, a pending exit, Ctrl+C, a trace
// attribute); else the general entry, after which the node learns the body's tree.
void enter(const Node* node, const Cell& function, const Cell& word) {
  Tree* tree = node->callee;
  if (!tree || node->callee_generation != generation || tree->version != binding::version() ||
      tree->edits != prepared::edits || exits::leaving_or_attention() ||
      (function.header & (function::FLAG_NO_TRACE | function::FLAG_TRACE))) [[unlikely]] {
    enter_function(function, word);
    const Cell* body = function::read_more(&function, function::MORE_BODY);
    node->callee = nullptr;
    if (!body->is(T_BLOCK)) return;
    uint32_t link = std::as_const(*memory::buffer_of(series_cell::node(body))).link;
    Tree* found = link >= LINK_FIRST_ID ? static_cast<Tree*>(prepared::form_of(link)) : nullptr;
    if (found && usable(found, function::context_of(&function)) &&
        series_cell::head(body) == series_cell::head(&found->root->value)) {
      node->callee = found;
      node->callee_generation = generation;
    }
    return;
  }
  // What run_function_here does for a call named by a word, with the tree's run for
  // the body's.
  NodeRef context = tree->context;
  stack::Frame* frame = stack::frame_top - 1;
  Cell* record = const_cast<Cell*>(context::read_record(context));
  frame->function_context = context;
  frame->saved_values = context::values_in(record);
  context::set_values_in(record, stack::ref_of(stack::arguments));
  frame->header |= stack::HEADER_RETURN_MARK;
  const Cell* body = &tree->root->value;
  exits::guard(
      exits::RETURN,
      [&] {
        Cell* base = stack::top;
        tree->running++;
        struct Unpin {
          Tree* tree;
          ~Unpin() {
            if (--tree->running == 0 && tree->dropped) free(tree);
          }
        } unpin{tree};
        run_root(tree, body, base);
        if (exits::pending) return;
        *stack::arguments = *base;
      },
      pass_on_other_exits);
  if (exits::leaving() || trace::requested) [[unlikely]] {
    if (!exits::pending) trace::event(trace::EPILOG, body, -1, stack::arguments, &word);
    trace::tracing = trace::requested ? trace::requested - 1 : 0;
  }
  if (exits::pending) return;
  context::set_values_in(const_cast<Cell*>(context::read_record(context)),
                         (stack::frame_top - 1)->saved_values);
}

int32_t run_call(const Node* node, Run* r, const Code* code) {
  check_stack_room();
  // Copies on the native stack, which the collector sees: the node's cells are not
  // followed once code has run (the version may have moved).
  Cell callable = node->value;
  Cell word = node->word;
  // Held for the call, as the general path holds it: the buffer stays put.
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callable));
  Cell* result = stack::push(&callable);
  if (callable.is(T_FUNCTION)) stack::mark_interp_function(&word);
  else stack::mark(&word, stack::H_INTERP_NATIVE);
  int32_t count = int32_t(node->kids.size());
  for (int32_t k = 0; k < count; k++) {
    const Node* argument = node->kids[size_t(k)];
    Cell* start = stack::top;
    int32_t pos = run(argument, r, code);
    if (exits::pending) return pos;
    if (pos == ON && op_follows(argument, r))
      pos = argument->end;
    if (pos != ON) {
      pos = operators_from(code, pos, start);
      if (exits::pending) return pos;
      check_argument(callable, word, k);
      return finish_call(node, callable, word, code, k + 1, pos, result);
    }
    if (!args::allows(cache->cells()[k], (stack::top - 1)->type())) [[unlikely]]
      args::wrong_type(callable, word, k);
  }
  if (callable.is(T_FUNCTION)) {
    args::make_locals(cache);
    enter(node, callable, word);
  } else {
    args::call_plain_here(callable, cache, count, *code, node->end, &word);
  }
  if (exits::pending) return node->end;
  close(code, node->end, result, &word);
  return answer(node, r);
}

int32_t run_conditional(const Node* node, Run* r, const Code* code) {
  check_stack_room();
  Cell callable = node->value;   // copies the collector sees (run_call says why)
  Cell word = node->word;
  Cell* result = stack::push(&callable);
  stack::mark(&word, stack::H_INTERP_NATIVE);
  const Node* condition_node = node->kids[0];
  int32_t pos = run(condition_node, r, code);
  if (exits::pending) return pos;
  if (pos == ON && op_follows(condition_node, r))
    pos = condition_node->end;
  Cell* condition = stack::arguments;
  // The condition types every conditional takes without its table; the others
  // (and their errors) are the native's.
  if (pos == ON && !condition->is(T_LOGIC) && !condition->is(T_NONE)) pos = condition_node->end;
  if (pos != ON) {
    pos = operators_from(code, pos, condition);
    if (exits::pending) return pos;
    finish_conditional(callable, *code, pos, word, result);
    return node->end;
  }
  bool truth = condition->is(T_LOGIC) && condition->w1 != 0;
  const Node* chosen;
  if (node->conditional == 3) chosen = node->kids[truth ? 1 : 2];
  else chosen = truth == (node->conditional == 1) ? node->kids[1] : nullptr;
  bool on = true;
  if (chosen) on = run_block(chosen, r, condition);
  else stack::set_last(&values::none);
  if (exits::pending) return node->end;
  close(code, node->end, result, &word);
  return on ? ON : node->end;
}

// A LITERAL, LOCAL or GLOBAL node's value pushed, when it is one a step only
// pushes; false, with nothing pushed or run, when it is not.
bool push_plain(const Node* node, const Run* r) {
  const Cell* value = node->kind == LITERAL ? &node->value
                      : node->kind == LOCAL ? r->frame + node->index
                                            : node->slot;
  if (!plain_type(value->type())) return false;
  stack::push(value);
  return true;
}

int32_t run_operator(const Node* node, Run* r, const Code* code) {
  Cell* start = stack::top;
  const Node* left = node->kids[0];
  int32_t pos = run(left, r, code);
  if (exits::pending) return pos;
  if (pos != ON) return operators_from(code, pos, start);
  const Node* right = node->kids[1];
  if (node->pure_right) {
    // No frame: the short cut, or else the general path from the operator, which
    // reads the operator and its operand again (neither ran code).
    if (push_plain(right, r) && numeric_short_cut(node->operation, start, start + 1)) {
      stack::top = start + 1;
      return ON;
    }
    stack::top = start + 1;
    return operators_from(code, node->index, start);
  }
  // The right operand runs code: the op's frame first, as the general path opens it.
  check_stack_room();
  Cell op = node->value;   // copies the collector sees (run_call says why)
  Cell word = node->word;
  stack::top = start;
  stack::mark(&word, stack::H_INTERP_NATIVE);
  stack::top = start + 1;
  args::check_left_operand(op, block::buffer(&args::cache_of(op)), word);
  Cell* base = stack::top;
  pos = run(right, r, code);
  if (exits::pending) return pos;
  bool on = pos == ON && holds(r);
  if (pos == ON) pos = right->end;
  stack::top = base + 1;
  if (on && numeric_short_cut(node->operation, start, base)) [[likely]] {
    stack::unwind_to(start + 1);
    return ON;
  }
  trace::event(trace::PUSH, &code->block, pos, base);
  args::apply_plain_operands(op, block::buffer(&args::cache_of(op)), *code, pos, &word,
                             node->operation);
  if (exits::pending) return pos;
  close_call_at(*code, pos, start, &word);
  if (on && holds(r)) return ON;
  return operators_from(code, pos, start);
}

int32_t run_fused(const Node* node, Run* r, const Code* code) {
  const Cell* left = r->frame + node->index;
  const Cell* right = node->index2 >= 0 ? r->frame + node->index2 : &node->value;
  Cell* start = stack::top;
  if (plain_type(left->type()) && plain_type(right->type())) [[likely]] {
    Cell* value = stack::push(left);
    if (numeric_short_cut(node->operation, value, right)) [[likely]] return ON;
    stack::top = start;
  }
  // Anything else is the general path's, from the left operand's word.
  int32_t pos = expression_at(*code, node->pos, code->at(node->pos), true);
  return operators_from(code, pos, start);
}

// A whole expression (a value and its operators) whose value goes to the stack
// top: ON while the tree holds, else the position after it, the general path having
// applied the operators after the value from where it took over (a local that now
// holds an op! after it included).
int32_t run_expression(const Node* node, Run* r, const Code* code) {
  Cell* start = stack::top;
  int32_t pos = run(node, r, code);
  if (exits::pending) return pos;
  if (pos == ON && op_follows(node, r)) pos = node->end;
  if (pos == ON) return ON;
  return operators_from(code, pos, start);
}

int32_t run_return(const Node* node, Run* r, const Code* code) {
  check_stack_room();
  Cell callable = node->value;   // copies the collector sees (run_call says why)
  Cell word = node->word;
  stack::push(&callable);
  stack::mark(&word, stack::H_INTERP_NATIVE);
  int32_t pos = run_expression(node->kids[0], r, code);
  if (exits::pending) return pos;
  if (pos == ON) pos = node->end;
  if (trace::event_leaves(trace::CALL, &code->block, pos, &callable, &word)) return pos;
  stack::signal_return();
  return pos;
}

int32_t run_set(const Node* node, Run* r, const Code* code) {
  Cell word = node->word;   // a copy the collector sees (run_call says why)
  int32_t pos = run_expression(node->kids[0], r, code);
  if (exits::pending) return pos;
  Cell* value = stack::top - 1;
  if (value->is(T_UNSET)) fire(err::script::NEED_VALUE, &word);
  if (exits::leaving()) {
    // A trace started: the set event's tracer hears of it.
    int32_t at = pos == ON ? node->end : pos;
    if (trace::event_leaves(trace::SET, &code->block, at, value, &word)) return at;
    context::set(&word, value);
    return at;
  }
  context::set(&word, value);
  if (pos != ON) return pos;
  return answer(node, r);
}

// Verify mode: the word's slot as cached must be the live one, holding the callee
// or op! cached (binding.h).
[[gnu::always_inline]] inline void verify(const Node* node, const Cell* cached) {
  binding::verify_hit(node->slot, cached, word_cell::context(&node->word),
                      word_cell::index(&node->word));
}

int32_t run(const Node* node, Run* r, const Code* code) {
  switch (node->kind) {
    case LITERAL:
      stack::push(&node->value);
      return ON;
    case LOCAL: {
      const Cell* value = r->frame + node->index;
      if (!plain_type(value->type())) [[unlikely]] return hand_value(node, code);
      stack::push(value);
      return ON;
    }
    case GLOBAL: {
      // The value is read live: only the slot's place is checked.
      verify(node, &values::none);
      if (!plain_type(node->slot->type())) [[unlikely]] return hand_value(node, code);
      stack::push(node->slot);
      return ON;
    }
    case FUSED:
      verify(node, &node->op);
      return run_fused(node, r, code);
    case OPERATOR:
      verify(node, &node->op);
      return run_operator(node, r, code);
    case CALL:
      verify(node, &node->value);
      return run_call(node, r, code);
    case CONDITIONAL:
      verify(node, &node->value);
      return run_conditional(node, r, code);
    case RETURN:
      return run_return(node, r, code);
    case SET:
      return run_set(node, r, code);
    case PAREN: {
      Cell* first = stack::top;
      bool on = run_block(node, r, first);
      if (exits::pending) return node->end;
      stack::top = first + 1;
      return on ? ON : node->end;
    }
    case GENERIC_PAREN:
      hand_value(node, code);
      if (exits::pending) return node->end;
      return answer(node, r);
  }
  return ON;
}

// The expressions of an inlined block (or the body) into first, its code named as
// the code near errors. After a miss, the general path runs the rest of it.
bool run_block(const Node* seq, Run* r, Cell* first) {
  if (seq->kids.size() == 1 && seq->kids[0]->next_local < 0) {
    // A branch of one value its step would only push: no run, as run_branch does.
    const Node* only = seq->kids[0];
    if (only->kind == LITERAL || only->kind == LOCAL || only->kind == GLOBAL) {
      stack::top = first;
      if (push_plain(only, r)) return true;
    }
  }
  Code code = code_of(&seq->value);
  Near outside = near_now;
  near_now = &code;
  struct GiveBack {
    Near near;
    ~GiveBack() { near_now = near; }
  } give_back{outside};
  if (seq->kids.empty()) {
    *first = values::unset;
    stack::top = first + 1;
    return true;
  }
  for (const Node* e : seq->kids) {
    stack::top = first;
    code.pos = e->pos;
    int32_t pos = run(e, r, &code);
    if (exits::pending) return false;
    if (pos == ON && op_follows(e, r)) pos = e->end;
    if (pos != ON) {
      pos = operators_from(&code, pos, first);
      if (exits::pending) return false;
      run_rest(code, pos, first);
      return false;
    }
  }
  return true;
}

// The body's own run: its compiled expressions, then the general path from the
// first it could not compile.
void run_root(Tree* tree, const Cell* body, Cell* base) {
  Run r{tree, stack::arguments};
  Node* root = tree->root;
  Code code = code_of(body);
  Near outside = near_now;
  near_now = &code;
  struct GiveBack {
    Near near;
    ~GiveBack() { near_now = near; }
  } give_back{outside};
  int32_t pos = ON;
  for (const Node* e : root->kids) {
    stack::top = base;
    code.pos = e->pos;
    pos = run(e, &r, &code);
    if (exits::pending) return;
    if (pos == ON && op_follows(e, &r)) pos = e->end;
    if (pos != ON) {
      pos = operators_from(&code, pos, base);
      if (exits::pending) return;
      break;
    }
  }
  if (pos == ON) pos = root->kids.back()->end;
  if (code.peek(pos)) {
    stack::top = base;
    run_rest(code, pos, base);
  }
}

// Whether every word the tree guards still names what it named: after a version
// bump that touched none of them, the tree takes the new version.
bool words_hold(const Tree* tree) {
  for (const auto& owned : tree->nodes) {
    const Node* node = owned.get();
    if (node->kind == GLOBAL) {
      if (armed_slot(&node->word) != node->slot || !plain_type(node->slot->type())) return false;
    } else if (node->kind == CALL || node->kind == CONDITIONAL || node->kind == RETURN) {
      const Cell* slot = armed_slot(&node->word);
      if (slot != node->slot || std::memcmp(slot, &node->value, sizeof(Cell)) != 0) return false;
    } else if (node->kind == OPERATOR || node->kind == FUSED) {
      const Cell* slot = armed_slot(&node->word);
      if (slot != node->slot || std::memcmp(slot, &node->op, sizeof(Cell)) != 0) return false;
    }
  }
  return true;
}

// Verify mode: every block the tree inlined still holds what it held at attach.
void verify_blocks(const Tree* tree) {
  for (NodeRef node : tree->blocks) prepared::check(memory::buffer_of(node));
}

// Whether a tree found on a body may run it for a function of this context now.
bool usable(const Tree* tree, NodeRef context) {
  return !tree->general && tree->context == context && tree->version == binding::version() &&
         tree->edits == prepared::edits && !tree->dropped;
}

struct Pin {
  Tree* tree;
  explicit Pin(Tree* t) : tree(t) { t->running++; }
  ~Pin() {
    if (--tree->running == 0 && tree->dropped) free(tree);
  }
};

}  // namespace

void free(void* form) {
  Tree* tree = static_cast<Tree*>(form);
  tree->dropped = true;
  generation++;
  if (tree->running) return;
  live_bytes -= tree->size();
  delete tree;
}

size_t bytes() { return live_bytes; }

bool run_body(const Cell* body, Cell* base) {
  if (exits::leaving() || !body->is(T_BLOCK)) return false;
  NodeRef context = (stack::frame_top - 1)->function_context;
  SeriesBuffer* b = memory::buffer_of(series_cell::node(body));
  uint32_t link = std::as_const(*b).link;
  if (link == LINK_CONTEXT_VALUES) return false;
  if (link == LINK_NONE) {
    b->link = LINK_RAN_ONCE;   // only the link word changes
    return false;
  }
  Tree* tree = link == LINK_RAN_ONCE ? nullptr : static_cast<Tree*>(prepared::form_of(link));
  if (tree && !tree->general && tree->edits != prepared::edits) tree = nullptr;
  if (tree && !tree->general && tree->version != binding::version()) {
    if (words_hold(tree)) tree->version = binding::version();
    else tree = nullptr;
  }
  if (!tree) {
    // Made now; a tree replaced goes when nobody runs it. The body's head is the
    // one the general path would start from: a body cell at another head is
    // another entry point, so it is compiled only when the link was free.
    tree = compile(body, context);
    if (link >= LINK_FIRST_ID && prepared::form_of(link) == prepared::form_of(b->link) &&
        b->link == link)
      prepared::replace(link, tree);
    else
      prepared::attach(b, tree);
    tree->edits = prepared::edits;
  }
  if (tree->general || tree->context != context) return false;
  if (prepared::verify) [[unlikely]] verify_blocks(tree);
  Pin pin(tree);
  run_root(tree, body, base);
  return true;
}

}  // namespace zol::interpreter::tree
