// The loop that runs flat code (flat.h, code.h), its light frames, and the
// hand-over to the general path.
//
// Light frames. Each function body the loop runs has a light frame: its code, its
// base and the instruction it stands at (saved before anything that may raise or run
// code, for the code near errors, and the call a caller waits in). They live in one
// array beside the frame stack, at most one per frame record. A run entered from
// the general path (a call made by a native, the general path or a C++ caller) is an
// activation: its first light frame ends the loop when the body ends, every other is
// a callee entered from the code, which goes back to its caller's code.
//
// Exits. A pending exit after an instruction: return and exit are received by the
// innermost light frame's function (the raiser left the stacks for it), break and
// continue by the innermost while loop of the activation's codes whose loop frame
// took them, every other passes through all the activation's frames. An exit
// raised as an exception (an error from deep inside a native or the general path's
// code, a callback's exit settled at a border) is caught where the activation runs
// and received the same way (as the general path's guard of each function receives
// it); one the activation's frames do not take goes on from there as a pending
// exit, which its caller passes on. Errors pass through: the raiser closed the
// frames they leave, as on the general path.
//
// The collector. A code holds cells outside any series; a collection may free,
// renumber and move what they name. The codes that run are pinned (their cells are
// marked by value, so nothing they name moves). Any other good code is weak: after
// marking, it is kept when its blocks and every other value its cells name survive,
// and dropped when any does not; nothing is marked for it, so a code never keeps alive
// what the program dropped. A kept code follows the moves of what it names, and its
// guards find their slots again at its next use (the collection moved the binding
// version), so it is as good as a code made afresh.
#include "interpreter/flat/flat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "interpreter/arguments.h"
#include "interpreter/eval.h"
#include "interpreter/flat/code.h"
#include "interpreter/flat/laid_out_calls.h"
#include "interpreter/flat/path_steps.h"
#include "interpreter/interpreter.h"
#include "interpreter/natives/natives.h"
#include "interpreter/prepared.h"
#include "interpreter/short_cut.h"
#include "interpreter/trace.h"
#include "runtime/base/system.h"
#include "runtime/collector/collector.h"
#include "runtime/core/binding.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/halt.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/series/series.h"

namespace zol::interpreter::flat {
namespace {

// --- codes ---------------------------------------------------------------------------------

// Off while start-up runs the library's one-shot code: nothing is compiled then.
bool compiling = true;
// Bumped whenever a code is freed: a loop's code held between its runs holds while
// the count is the one it was held at.
uint64_t codes_freed = 1;
// Bumped whenever a code is freed, a copy of a method detached from one, or a code
// moved to another function (keep_code_for): a callee's code cached in a call holds
// while the count is the one it was cached at.
uint64_t callees_changed = 1;

Counts counts;

void print_counts() {
  std::fprintf(stderr,
               "flat codes: %llu made (%llu function bodies, %llu loop blocks, %llu while loops; "
               "%llu with live sites; %llu copies of methods attached to one; %llu bodies "
               "made into a function again that kept their code; %llu object specs made "
               "into an object again that kept theirs), %llu kept "
               "through collections, dropped %llu when a guard failed, %llu when a block was "
               "edited or freed, %llu after a collection freed another value it names, %llu "
               "at a collection after it misread where an expression ends\n",
               (unsigned long long)(counts.bodies + counts.blocks + counts.loops),
               (unsigned long long)counts.bodies, (unsigned long long)counts.blocks,
               (unsigned long long)counts.loops, (unsigned long long)counts.live,
               (unsigned long long)counts.attached, (unsigned long long)counts.rebound,
               (unsigned long long)counts.specs_kept,
               (unsigned long long)counts.kept,
               (unsigned long long)counts.dropped[DROPPED_BY_A_GUARD],
               (unsigned long long)counts.dropped[DROPPED_BY_AN_EDIT],
               (unsigned long long)counts.dropped[DROPPED_BY_A_COLLECTION],
               (unsigned long long)counts.dropped[DROPPED_AS_MISREAD]);
}

// The good codes (each at its Form::listed) and the attachments: what a collection
// keeps, drops or detaches, and what follows the nodes it moves. A code leaves its
// list when it goes stale. Never destroyed: the registry frees the forms left at the
// process's end.
std::vector<Body*>& good_codes = *new std::vector<Body*>;

// The attachments, one per method copy sharing a code (tens of thousands where
// objects are many), in chunks of a page that never move (the registry names each
// copy's), a freed slot handed out again first: 24 bytes a copy, where a record of
// its own from malloc was 32 and its place in a list of them 8 more. The chunks are
// kept for the process (counted outside the frames as they are made); the
// collections walk every slot, and a free or detached one has no context.
class AttachmentPool {
 public:
  Attachment* make() {
    if (free_head == 0) add_chunk();
    Attachment* a = slot(free_head - 1);
    free_head = std::exchange(a->next_free, 0);
    return a;
  }
  void give_back(Attachment* a) {
    int32_t index = a->listed;
    *a = Attachment{};
    a->listed = index;
    a->next_free = std::exchange(free_head, uint32_t(index) + 1);
  }
  template <class F>
  void for_each_attached(F f) {
    for (auto& chunk : chunks)
      for (size_t i = 0; i < CHUNK; i++)
        if (chunk[i].context) f(chunk[i]);
  }

 private:
  static constexpr size_t CHUNK = 4096 / sizeof(Attachment);
  std::vector<std::unique_ptr<Attachment[]>> chunks;
  uint32_t free_head = 0;   // the first free slot's index + 1 (0: none)

  Attachment* slot(uint32_t index) { return &chunks[index / CHUNK][index % CHUNK]; }
  void add_chunk() {
    chunks.push_back(std::make_unique<Attachment[]>(CHUNK));
    memory::took_outside(system::heap_bytes(chunks.back().get()));
    uint32_t first = uint32_t((chunks.size() - 1) * CHUNK);
    for (uint32_t i = 0; i < CHUNK; i++) {
      Attachment* a = slot(first + i);
      a->listed = int32_t(first + i);
      a->next_free = i + 1 < CHUNK ? first + i + 2 : 0;
    }
    free_head = first + 1;
  }
};
AttachmentPool& attachments = *new AttachmentPool;

template <class T>
void list(std::vector<T*>& all, T* form) {
  form->listed = int32_t(all.size());
  all.push_back(form);
}

template <class T>
void unlist(std::vector<T*>& all, T* form) {
  if (form->listed < 0) return;
  T* last = all.back();
  all[size_t(form->listed)] = last;
  last->listed = form->listed;
  all.pop_back();
  form->listed = -1;
}

// A code made: counted by kind, and listed for the collections.
Body* counted(Body* b) {
  if (!b) return b;
  (b->loop ? counts.loops : b->block ? counts.blocks : counts.bodies)++;
  if (b->live_sites) counts.live++;
  list(good_codes, b);
  return b;
}

void invalidate(Body* b) {
  b->valid = false;
  b->version = 0;   // every check of it fails at once
  unlist(good_codes, b);
}

// A good code dropped, for a reason.
void drop(Body* b, Drop why) {
  if (!b->valid) return;
  b->dropped = why;
  b->stale_cycle = collector::cycles();
  counts.dropped[why]++;
  invalidate(b);
}

// Whether a code found through a block's link is the block's own, made from it
// (a loop's code: from its condition), rather than a code that inlined the block
// inside one of its own blocks (a branch, a paren, a while's body) and names it in
// the link all the same.
bool own_code(const Body* b, const Cell& block) {
  return series_cell::node(&b->blocks[0]) == series_cell::node(&block) &&
         b->head == series_cell::head(&block);
}

// A code no entry names and no frame runs is freed.
void release(Body* b) {
  if (b->entries > 0 || b->running > 0) return;
  codes_freed++;
  callees_changed++;
  unlist(good_codes, b);
  memory::gave_back_outside(b->bytes);
  delete b;
}

// The code a block's link names: the code itself, or the code a copy's attachment
// shares (null for a copy detached); null for none. `context` is the function
// context the code runs for there: the code's own, or the attached copy's.
[[gnu::always_inline]] inline Body* code_named(uint32_t link, NodeRef* context) {
  auto* form = static_cast<Form*>(prepared::form_of(link));
  if (!form || !form->attachment) [[likely]] {
    auto* b = static_cast<Body*>(form);
    if (b) *context = b->context;
    return b;
  }
  auto* a = static_cast<Attachment*>(form);
  *context = a->context;
  return a->detached ? nullptr : a->code;
}
// The same where the context does not matter (a block's code, a code that holds the
// block): an attachment stands for the code it shares.
inline Body* code_named(uint32_t link) {
  NodeRef ignored;
  return code_named(link, &ignored);
}

// Whether a code may run now, its guards checked again after the version moved (a
// collection moves it: the slots are found again where the values blocks now are);
// a guard that fails drops the code, and its word joins the block's history.
bool still_good(Body* b) {
  if (!b->valid) return false;
  if (int32_t failed = guards_hold(b); failed >= 0) {
    const Guard& g = b->guards[size_t(failed)];
    b->history.misses++;
    if (g.kind == G_CALLEE) b->history.words.push_back(g.word);
    drop(b, DROPPED_BY_A_GUARD);
    return false;
  }
  b->version = binding::version();
  return true;
}

// What a new code of a block knows of the block's earlier ones: the history of the
// stale code its link names, when that one went stale by a guard since the last
// collection (a stale code is not kept: after a collection, the words recorded may
// name other contexts).
const History* history_of(const Body* found) {
  if (!found || found->dropped != DROPPED_BY_A_GUARD || found->stale_cycle != collector::cycles())
    return nullptr;
  return &found->history;
}

// Verify mode: every inlined block as it was when its entry was made, every guard's
// slot where the code holds it and holding what it expects; and the blocks of the
// copy a relative code runs for, as they were when the copy was attached.
void verify(const Body* b) {
  for (const Cell& block : b->blocks) prepared::check(memory::buffer_of(series_cell::node(&block)));
  for (const Guard& g : b->guards)
    binding::verify_hit(g.slot, g.kind == G_CALLEE ? &g.expected : &values::none,
                        word_cell::context(&g.word), word_cell::index(&g.word));
}

// --- light frames ----------------------------------------------------------------------------

struct LightFrame {
  Body* body;
  Cell* base;
  Cell* frame;   // the first cell of the frame its locals are in
  Instr* ip;     // the instruction it stands at (saved when anything may look)
  // A relative code's (Body::relative), set as it is entered: the running function's
  // context, its own object's context and values block, and its body's node when the
  // function is a copy attached to the code (its blocks are found in it by the code's
  // places), 0 when it is the model the code was made from (the code's own blocks
  // serve). The collector keeps them in place while the frame runs.
  NodeRef context;
  NodeRef own;
  NodeRef own_values;
  // Its top bit (COPY_KEPT, never a node's) says the copy was edited as this frame
  // ran it: its blocks as they were are in kept_blocks. A flag there rather than a
  // member of its own keeps the record at 48 bytes (it is written at every call),
  // and entering a relative code clears it with the node, at no cost.
  NodeRef copy;
};
static_assert(sizeof(LightFrame) == 48, "a light frame is written at every call");

constexpr NodeRef COPY_KEPT = NodeRef(1) << 31;
static_assert(NODE_REF_END <= COPY_KEPT, "the kept flag is a bit no node ref has");

// The node of the copy a frame runs for (0: none), without the kept flag.
NodeRef copy_of(const LightFrame* f) { return f->copy & ~COPY_KEPT; }
bool kept(const LightFrame* f) { return (f->copy & COPY_KEPT) != 0; }

LightFrame* light_base = nullptr;
LightFrame* light_top = nullptr;

void make_light_stack() {
  size_t records = size_t(stack::frame_end - stack::frame_base) + 1;
  light_base = static_cast<LightFrame*>(std::malloc(records * sizeof(LightFrame)));
  if (!light_base) system::runtime_error(system::FATAL_OUT_OF_MEMORY, 0);
  light_top = light_base;
}

// Block k of a relative code as the copy whose body is `copy` holds it: its body, or
// the cell at block k's place in the block holding it. A copy edited while the code
// runs for it reads the blocks kept for its frame (keep_blocks) instead; one that
// does not hold a block of the model's kind at a place (read then) gets the model's.
Cell copy_block(const Body* b, NodeRef copy, int32_t k) {
  const Cell& model = b->blocks[size_t(k)];
  if (k == 0) return Cell{model.header, model.w1, copy, model.w3};
  const Place& at = b->places[size_t(k)];
  Cell parent = copy_block(b, copy, at.block);
  const SeriesBuffer* holder = memory::buffer_of(series_cell::node(&parent));
  if (uint32_t(at.pos) >= std::as_const(*holder).cell_count()) return model;
  Cell c = std::as_const(*holder).cells()[at.pos];
  if (c.type() != model.type() || series_cell::head(&c) != series_cell::head(&model)) return model;
  return c;
}

// The blocks a copy's running frames read, kept when one of them is edited: the copy
// is detached then and the code dropped, but until each frame hands over, at its next
// check or at once, what it reads (a block the general path goes on walking, the
// cells of an error's Near) must be the blocks it ran, not what the edit made.
// Rare (a method that edits its own body as it runs), so kept apart from the frames,
// each of which says whether it has an entry (COPY_KEPT); an entry is good while its
// frame runs, and a collection forgets the others before it marks the blocks of
// those.
struct KeptBlocks {
  const LightFrame* frame;
  const Body* body;
  NodeRef copy;
  std::vector<Cell> blocks;
};
std::vector<KeptBlocks>& kept_blocks = *new std::vector<KeptBlocks>;

// Whether a frame still runs with the blocks an entry kept for it.
bool still_kept(const KeptBlocks& k) {
  const LightFrame* f = k.frame;
  return f < light_top && f->body == k.body && f->body->relative && kept(f) &&
         copy_of(f) == k.copy;
}

void forget_stale_kept_blocks() {
  std::erase_if(kept_blocks, [](const KeptBlocks& k) { return !still_kept(k); });
}

// Keeps the blocks of an attachment's copy for every frame running the code for it;
// called as the first of its blocks is edited (the link barrier runs before the
// write), while they are all as the copy was attached.
void keep_blocks(const Attachment* a) {
  forget_stale_kept_blocks();
  for (LightFrame* f = light_base; f < light_top; f++) {
    if (f->body != a->code || f->context != a->context || !f->copy || kept(f)) continue;
    KeptBlocks entry{f, f->body, f->copy, {}};
    for (size_t k = 0; k < f->body->blocks.size(); k++)
      entry.blocks.push_back(copy_block(f->body, f->copy, int32_t(k)));
    kept_blocks.push_back(std::move(entry));
    f->copy |= COPY_KEPT;
  }
}

[[gnu::noinline]] Cell kept_block(const LightFrame* lf, int32_t k) {
  for (const KeptBlocks& kept : kept_blocks)
    if (kept.frame == lf && still_kept(kept)) return kept.blocks[size_t(k)];
  return copy_block(lf->body, copy_of(lf), k);
}

// Whether a light frame runs a code for the copy an attachment attaches.
bool runs_for(const Attachment* a) {
  for (const LightFrame* f = light_base; f < light_top; f++)
    if (f->body == a->code && f->context == a->context) return true;
  return false;
}

// A copy no longer shares the code (a call that kept the code for it looks again:
// the count of freed codes moves). Its context is forgotten: a copy whose context
// died while its blocks live on (a collection) must not be found again through a
// node reused since.
void detach(Attachment* a) {
  a->detached = true;
  a->context = 0;
  codes_freed++;
  callees_changed++;
}

// One of a copy's blocks was edited, freed or taken by another code: the copy no
// longer shares the code, and a call that kept the code for it looks again (the
// count of freed codes moves). A copy edited while the code runs for it would go on
// running it over cells that changed: the code is dropped then, as an edit of its
// own blocks drops it, and every frame running it hands over at its next check.
void attachment_freed(Attachment* a) {
  Body* code = a->code;
  if (code->running > 0 && runs_for(a)) {
    keep_blocks(a);
    drop(code, DROPPED_BY_AN_EDIT);
  }
  detach(a);
  attachments.give_back(a);
  code->entries--;
  release(code);
}

// The registry's free function: one of the code's blocks was edited, freed or moved,
// or another code took its entry.
void entry_freed(void* form) {
  if (static_cast<Form*>(form)->attachment) return attachment_freed(static_cast<Attachment*>(form));
  Body* b = static_cast<Body*>(form);
  b->entries--;
  drop(b, DROPPED_BY_AN_EDIT);
  release(b);
}

// Marks the cells of every code that runs by value (the collector's marking
// callback): they stay where they are, and the code stays good through the cycle.
void mark_running() {
  uint64_t cycle = collector::cycles();
  for (LightFrame* f = light_base; f && f < light_top; f++) {
    Body* b = f->body;
    if (b->relative) {
      collector::mark_context(f->own);
      collector::mark_node(f->own_values);
      collector::mark_context(f->context);
      if (f->copy) collector::mark_block(copy_of(f));
    }
    if (b->mark == cycle + 1) continue;
    b->mark = cycle + 1;
    collector::mark_values(b->held.data(), b->held.data() + b->held.size());
    // A copy runs its relative code while the model may be gone: the model's
    // contexts, which the code compares words with, stay put until it has run.
    if (b->relative) {
      collector::mark_context(b->own);
      collector::mark_context(b->context);
    }
  }
  forget_stale_kept_blocks();
  for (const KeptBlocks& kept : kept_blocks)
    collector::mark_values(kept.blocks.data(), kept.blocks.data() + kept.blocks.size());
}

// --- codes through collections ----------------------------------------------------------------

// Why a good code that no frame runs would not survive the collection under way:
// one of its blocks dies (as an edit would, it goes), or another value it names does
// (a callee or an object a slot held when it was made, since replaced and dropped).
// KEPT when everything survives.
// What must survive is listed at the code's first collection: most codes die young,
// their blocks with them, and never pay for the list.
Drop fate(Body* b) {
  if (b->named.empty()) {
    for (size_t k = 0; k < b->roots(); k++)
      if (!collector::survives_in_use(series_cell::node(&b->blocks[k]))) return DROPPED_BY_AN_EDIT;
    name_what_may_die(b);
  }
  bool all = true;
  for (NodeRef node : b->named) all = all && collector::survives_in_use(node);
  if (all) return KEPT;
  for (const Cell& block : b->blocks)
    if (!collector::survives_in_use(series_cell::node(&block))) return DROPPED_BY_AN_EDIT;
  return DROPPED_BY_A_COLLECTION;
}

// The sweep of the good codes after marking: each is kept or dropped (fate), and a
// kept one forgets the history words whose context died (it only compares them). A
// code that misread where an expression ends is dropped too, to be made afresh: it
// hands the rest of a block over at each run, where the collections that dropped
// every code used to remake it.
void sweep_codes() {
  // From the last: a code dropped takes the last one's place, which is done.
  for (size_t k = good_codes.size(); k-- > 0;) {
    Body* b = good_codes[k];
    // A running code is marked in place.
    Drop why = b->running ? KEPT : b->misread ? DROPPED_AS_MISREAD : fate(b);
    if (why != KEPT) {
      drop(b, why);
      continue;
    }
    if (!b->kept) {
      b->kept = true;
      counts.kept++;
    }
    std::vector<Cell>& words = b->history.words;
    if (!words.empty())
      std::erase_if(words, [](const Cell& w) { return !collector::all_survive(&w, &w + 1); });
  }
  attachments.for_each_attached([](Attachment& a) {
    if (!collector::survives_in_use(a.context)) detach(&a);
  });
}

// The node words a kept code holds, rewritten after nodes moved: its cells, its
// history's words, its context and each instruction's frame context. A method
// path's object last met goes back to the one compiled for (its guards find that
// one's slots at the next use).
void follow_moves(collector::ForwardFn forward) {
  for (Body* b : good_codes) {
    b->for_each_cell([forward](Cell& c) { collector::rewrite(&c, &c + 1, forward); });
    std::vector<Cell>& words = b->history.words;
    collector::rewrite(words.data(), words.data() + words.size(), forward);
    if (b->context) b->context = forward(b->context);
    if (b->own) b->own = forward(b->own);
    for (NodeRef& node : b->named) node = forward(node);
    for (Instr& i : b->code) {
      if (i.frame_context) i.frame_context = forward(i.frame_context);
      if (i.op == SAME_OBJECT) i.target = int32_t(i.frame_context);
    }
  }
  attachments.for_each_attached([forward](Attachment& a) { a.context = forward(a.context); });
}

// --- the cells of the running function -----------------------------------------------------

// A relative code run for a copy reads what the copy holds of its own where the
// model's would differ: the blocks the code inlined (found in the copy's body at the
// places the code found the model's: Body::places), and
// the cells a copy has its own of (from those blocks, at the places the code read
// the model's). A copy edited while the code runs for it is detached and the code
// dropped (attachment_freed); what is read until the frame hands over is then
// checked to be of the model's shape, or the model's cell is taken.

// Block k of the code a light frame runs, as the frame's function holds it.
[[gnu::noinline]] Cell block_in(const LightFrame* lf, int32_t k) {
  const Body* b = lf->body;
  if (!b->relative || !lf->copy) return b->blocks[size_t(k)];
  if (kept(lf)) [[unlikely]] return kept_block(lf, k);
  return copy_block(b, lf->copy, k);   // no flag: the node itself
}

Code code_in(const LightFrame* lf, int32_t k) {
  Cell block = block_in(lf, k);
  return code_of(&block);
}

// The frame's function's cell at a place of the code's blocks, where it is of the
// same kind as the model's (`model`); else the model's.
[[gnu::noinline]] Cell cell_in(const LightFrame* lf, Place at, const Cell& model) {
  if (!lf->body->relative || !lf->copy || at.block < 0) return model;
  Cell block = block_in(lf, at.block);
  const SeriesBuffer* b = memory::buffer_of(series_cell::node(&block));
  if (uint32_t(at.pos) >= std::as_const(*b).cell_count()) return model;
  Cell c = std::as_const(*b).cells()[at.pos];
  return c.type() == model.type() ? c : model;
}

// Entry k of the code's words, as the frame's function holds it.
[[gnu::noinline]] Cell word_in(const LightFrame* lf, int32_t k) {
  const Body* b = lf->body;
  const Cell& model = b->words[size_t(k)];
  if (!b->relative) return model;
  return cell_in(lf, b->word_places[size_t(k)], model);
}

// A path instruction's path cell (PATH_GET, SET_PATH: the path at its site).
[[gnu::noinline]] Cell path_in(const LightFrame* lf, const Instr* ip) {
  const Site& site = lf->body->sites[ip->site];
  return cell_in(lf, Place{site.block, site.pos}, ip->v);
}

// The own object's field x of a relative code's frame (its values block has a
// value for each of its words, and the code names only words its model's has).
[[gnu::always_inline]] inline Cell* own_field(const LightFrame* lf, int32_t x) {
  const SeriesBuffer* values = memory::buffer_of(lf->own_values);
  ZOL_ASSERT(uint32_t(x) < values->cell_count());
  return const_cast<Cell*>(values->cells()) + x;
}

// A relative code entered for a function (its model or a copy attached to it): the
// frame's function's context, own object and body (0 for the model's).
[[gnu::noinline]] void enter_relative(LightFrame* lf, const Cell* function) {
  const Cell* more = std::as_const(*memory::buffer_of(function->w3)).cells();
  lf->context = function::context_of(function);
  lf->own = object::context_of(more + function::MORE_METHOD);
  lf->own_values = context::values_word(lf->own);
  NodeRef body = series_cell::node(more + function::MORE_BODY);
  lf->copy = body == series_cell::node(&lf->body->blocks[0]) ? 0 : body;   // not kept
}

// Verify mode: the code a light frame runs, and the copy's blocks it runs them as.
[[gnu::noinline]] void verify(const LightFrame* lf) {
  verify(lf->body);
  if (!lf->body->relative || !lf->copy) return;
  for (size_t k = 0; k < lf->body->blocks.size(); k++) {
    Cell block = block_in(lf, int32_t(k));
    prepared::check(memory::buffer_of(series_cell::node(&block)));
  }
}

// Names the code near errors while flat code runs (near_of finds the frame).
Code marker{values::none, 0};

// The code near errors of the while native whose loop runs as flat code: what the
// loop's own errors (a break in its condition, a condition with no value) and its
// steps on the general path name, as the native's steps name it.
Near loop_outside = nullptr;

// Gives a variable back the value it had when the scope began, however it ends.
template <class T>
struct Keep {
  T& variable;
  T saved = variable;
  ~Keep() { variable = saved; }
};

// One run entered from C++: the code near errors names the marker, and whatever
// ends it, its light frames are given up and the code near errors given back.
struct Activation {
  Near outside = near_now;
  LightFrame* first = light_top;

  Activation() { near_now = &marker; }
  ~Activation() {
    while (light_top > first) {
      Body* b = (--light_top)->body;
      if (--b->running == 0 && !b->valid) [[unlikely]] release(b);
    }
    near_now = outside;
  }
  Activation(const Activation&) = delete;
  Activation& operator=(const Activation&) = delete;
};

// The code of one of a code's blocks at the expression the site stands in, for a
// step of the general path, and the code near errors meanwhile: that code itself,
// or where the block is one that case, any or all walk, the place the natives'
// call stands (near_place), which the general path's steps inside do not move.
struct SiteCode {
  Code code;
  Code near;
  Near saved = near_now;
  SiteCode(const LightFrame* lf, int32_t block, int32_t expression)
      : code(code_in(lf, block)), near(code) {
    move_to(lf, block, expression);
  }
  ~SiteCode() { near_now = saved; }
  SiteCode(const SiteCode&) = delete;
  SiteCode& operator=(const SiteCode&) = delete;
  void move_to(const LightFrame* lf, int32_t block, int32_t expression) {
    code = code_in(lf, block);
    code.pos = expression;
    NearPlace place = near_place(*lf->body, block, expression);
    if (place.block == block) {
      near_now = &code;
      return;
    }
    near = code_in(lf, place.block);
    near.pos = place.expression;
    near_now = &near;
  }
};

// --- hand-over ------------------------------------------------------------------------------

enum Mode {
  BEFORE,   // the value at pos is yet to be evaluated
  AFTER,    // the value at the site's slot is complete at pos
  PUSHED,   // the same, for a value a call made: a trace hears it pushed
  DONE,     // the block of the site's construct is complete
  LOOP_TOP, // the while loop of the site's construct is at its next step
  LOOP_BODY,// the loop native of the site's construct took its step: its body runs next
};

// The constructs whose value the general path's step pushes as a call's or a
// paren's value, which a trace hears (unless it is an operator's right operand,
// which the operator's call reports).
bool pushes(ConstructKind kind) {
  return kind == C_PAREN || kind == C_BRANCH || kind == C_ARGUMENT || kind == C_CONDITION ||
         kind == C_SET || kind == C_SET_PATH || kind == C_WHILE_COND || kind == C_WHILE_BODY ||
         kind == C_CASE_COND || kind == C_TRUTH_ITEM || kind == C_SWITCH ||
         kind == C_LOOP_BODY || kind == C_REDUCE_ITEM || kind == C_COMPOSE;
}

// A switch whose frame is open at result, its value complete (read up to pos): its
// blocks gathered from the code as the general path gathers them (an op! after the
// last makes it an operand), the native called (with /default when the path named
// it) and the call closed; answers the position after it.
int32_t finish_switch(bool with_default, const Code& code, int32_t pos, const Cell& word,
                      Cell* result) {
  Cell callable = *result;
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callable));
  // switch's arguments cache, in order: the value, the cases, /default and its block.
  constexpr int32_t CASES = 1, DEFAULT = 3;
  int32_t refinements[NativeCall::MAX_REFINEMENTS];
  std::fill(std::begin(refinements), std::end(refinements), -1);
  int32_t fetched = 1;
  for (int32_t k : {CASES, DEFAULT}) {
    if (k == DEFAULT && !with_default) break;
    const Cell* next = code.peek(pos);
    if (!next) {
      args::missing(callable, word, k);
      return pos;
    }
    pos = expression_at(code, pos, next, false);
    if (exits::pending) return pos;
    if (!args::allows(cache->cells()[k], (stack::top - 1)->type())) {
      args::wrong_type(callable, word, k);
      return pos;
    }
    if (k == DEFAULT) refinements[0] = fetched;
    fetched++;
  }
  if (trace::event_leaves(trace::CALL, &code.block, pos, &callable, &word)) return pos;
  args::call_native(callable, fetched, NativeCall(stack::arguments, refinements),
                    args::closing_count(cache));
  if (exits::pending) return pos;
  return close_call_at(code, pos, result, &word);
}

// The end of reduce's or compose's call at slot (construct c) once the block it
// built is complete: the block its result, the call closed; answers the position
// after it in the block around it, which `at` then names.
int32_t close_built(const LightFrame* lf, const Construct& c, SiteCode& at, Cell* slot,
                    const Cell& word) {
  slot[1] = slot[2];
  at.move_to(lf, c.outer, c.expression);
  return close_call_at(at.code, c.end, slot, &word);
}

// The general path finishes the body of the innermost light frame from an
// instruction: the value or the rest of the expression at its site, then each
// enclosing construct in turn, up to the body's end (its value at the base) or an
// exit.
void hand_over(LightFrame* lf, const Instr* ip, Mode mode, int32_t pos) {
  Body* b = lf->body;
  Cell* base = lf->base;
  const Site& site = b->sites[ip->site];
  int32_t ci = site.construct;
  SiteCode at(lf, site.block, site.expression);
  const Code& code = at.code;
  if (mode != DONE && mode != LOOP_TOP && mode != LOOP_BODY) {
    const Construct& c = b->constructs[size_t(ci)];
    if (c.kind == C_RETURN_HERE) {
      return_framed(word_in(lf, c.k), code, pos, word_in(lf, c.word), base + c.slot,
                    mode != BEFORE);
      return;
    }
    Cell* start = base + site.slot;
    if (mode == BEFORE) {
      stack::top = start;
      pos = expression_at(code, pos, code.at(pos), site.prefix);
    } else {
      stack::top = start + 1;
      // An operator's right operand is heard pushed once, by the operator's call.
      if (mode == PUSHED && trace::tracing && c.kind != C_OPERAND)
        trace::fire(trace::PUSH, &code.block, pos, start, nullptr);
      if (exits::pending) return;
      if (!site.prefix) pos = operators_after(code, pos, start);
    }
    if (exits::pending) return;
  }
  bool block_done = mode == DONE;
  bool loop_top = mode == LOOP_TOP;
  bool body_next = mode == LOOP_BODY;
  for (;;) {
    const Construct& c = b->constructs[size_t(ci)];
    Cell* slot = base + c.slot;
    Cell word = c.word >= 0 ? word_in(lf, c.word) : values::none;
    switch (c.kind) {
      case C_BODY:
      case C_PAREN:
      case C_BRANCH: {
        Cell* first = c.kind == C_BODY ? base : c.kind == C_PAREN ? slot : slot + 1;
        if (!block_done) {
          if (trace::tracing) trace::fire(trace::EXPR, &code.block, pos, first, nullptr);
          if (exits::pending) return;
          run_rest(code, pos, first);
          if (exits::pending) return;
        }
        if (c.kind == C_BODY) return;
        at.move_to(lf, c.outer, c.expression);
        pos = c.end;
        if (c.kind == C_BRANCH) pos = close_call_at(code, pos, slot, &word);
        break;
      }
      case C_ARGUMENT: {
        if (c.layout >= 0) {
          pos = finish_laid_out_call(*b->layouts[size_t(c.layout)], code, pos, slot, word, c.k);
          if (exits::pending) return;
          break;
        }
        Cell callable = *slot;
        const Cell& cache_cell = args::cache_of(callable);
        const SeriesBuffer* cache = block::buffer(&cache_cell);
        // The arguments taken as they stand lead (the compiler pushed them): the
        // hand-over is at an evaluated one.
        args::Leading leading;
        args::leading_literals(callable, cache_cell, &leading);
        int32_t count = leading.arguments;
        for (int32_t k = c.k;; k++) {
          if (!args::allows(cache->cells()[k], (stack::top - 1)->type())) {
            args::wrong_type(callable, word, k);
            return;
          }
          if (k + 1 >= count) break;
          const Cell* next = code.peek(pos);
          if (!next) {
            args::missing(callable, word, k + 1);
            return;
          }
          pos = expression_at(code, pos, next, false);
          if (exits::pending) return;
        }
        if (callable.is(T_FUNCTION)) {
          if (exits::leaving()) {
            if (trace::event_leaves(trace::CALL, &code.block, pos, &callable, &word)) return;
          }
          args::make_locals(cache);
          enter_function(callable, word);
        } else {
          args::call_plain_here(callable, cache, count, code, pos, &word);
          if (callable.is(T_ROUTINE) && !exits::pending) routine::exec(&callable);
        }
        if (exits::pending) return;
        pos = close_call_at(code, pos, slot, &word);
        break;
      }
      case C_CONDITION: {
        Cell callable = *slot;
        pos = finish_conditional(callable, code, pos, word, slot, c.k);
        break;
      }
      case C_CASE_COND:
      case C_TRUTH_ITEM: {
        // The native's own steps from the value, named as the native is (its
        // expression in the outer block), then its close.
        at.move_to(lf, c.outer, c.expression);
        Cell walked = block_in(lf, c.block);
        if (c.kind == C_CASE_COND) natives::case_from_condition(walked, pos);
        else natives::truth_walk(walked, pos, true, c.k != 0);
        if (exits::pending) return;
        pos = close_call_at(code, c.end, slot, &word);
        break;
      }
      case C_OPERAND:
        pos = finish_operands(word_in(lf, c.k), code, pos, word, slot);
        break;
      case C_SET: {
        Cell* value = slot;
        if (value->is(T_UNSET)) fire(err::script::NEED_VALUE, &word);
        if (trace::event_leaves(trace::SET, &code.block, pos, value, &word)) return;
        context::set(&word, value);
        break;
      }
      case C_SET_PATH:
        finish_set_path(word, code, pos, slot);
        break;
      case C_RETURN:
        signal_return_after(word_in(lf, c.k), code, pos, word);
        return;
      case C_RETURN_HERE:
        return;   // no construct lies inside it
      case C_WHILE_COND:
      case C_WHILE_BODY: {
        // The rest of the block under the loop's receipt of break and continue, then
        // the loop's steps, as the native takes them.
        Cell* first = slot + 3;
        std::function<void()> rest = [&] {
          if (block_done) return;
          Keep<Near> outside{near_now};
          near_now = &code;
          if (trace::tracing) trace::fire(trace::EXPR, &code.block, pos, first, nullptr);
          if (exits::pending) return;
          run_rest(code, pos, first);
        };
        // The loop's own code near errors: the native's (a loop's code), or the
        // while's expression in the outer block.
        bool native = b->loop && c.parent == 0;
        {
          SiteCode outer(lf, c.outer, c.expression);
          if (native) near_now = loop_outside;
          bool ended = natives::while_steps(
              c.kind == C_WHILE_COND ? natives::WhileFrom::TEST : natives::WhileFrom::BODY,
              loop_top ? nullptr : &rest, false);
          if (!ended || exits::pending) return;
        }
        if (native) return;   // the native closes its loop frame
        stack::unwind();
        *stack::arguments = values::unset;
        at.move_to(lf, c.outer, c.expression);
        pos = close_call_at(code, c.end, slot, &word);
        break;
      }
      case C_SWITCH:
        pos = finish_switch(c.k != 0, code, pos, word, slot);
        break;
      case C_LOOP_BODY: {
        // The rest of the run (or, the step taken, the whole run) under the loop's
        // receipt of break and continue, then the native's steps from the state the
        // code kept, the loop's end, and the call's close.
        Cell* first = base + loop_first(c);
        const Cell& loop_body = b->blocks[size_t(c.block)];
        std::function<void()> rest = [&] {
          if (block_done) return;
          if (body_next) {
            run_block_at(&loop_body, first);
            return;
          }
          Keep<Near> outside{near_now};
          near_now = &code;
          if (trace::tracing) trace::fire(trace::EXPR, &code.block, pos, first, nullptr);
          if (exits::pending) return;
          run_rest(code, pos, first);
        };
        {
          SiteCode outer(lf, c.outer, c.expression);
          bool ended = natives::resume_loop(natives::LoopKind(c.k), loop_body,
                                            loop_top ? nullptr : &rest);
          if (!ended || exits::pending) return;
        }
        at.move_to(lf, c.outer, c.expression);
        pos = close_call_at(code, c.end, slot, &word);
        break;
      }
      case C_REDUCE_ITEM: {
        // The value complete in the cell after the new block (none when the block
        // is done): appended, the rest of the block reduced, the block the call's
        // result.
        Cell value = slot[3];
        stack::top = slot + 3;
        natives::reduce_from(b->blocks[size_t(c.block)], pos, slot + 2,
                             block_done ? nullptr : &value);
        if (exits::pending) return;
        pos = close_built(lf, c, at, slot, word);
        break;
      }
      case C_COMPOSE: {
        stack::top = slot + 3;
        natives::compose_from(b->blocks[size_t(c.block)], pos, slot + 2);
        if (exits::pending) return;
        pos = close_built(lf, c, at, slot, word);
        break;
      }
      case C_COMPOSE_PAREN: {
        // The rest of the paren in its frame, its value spliced; then the walk.
        Cell* first = slot + 3;
        if (!block_done) {
          if (trace::tracing) trace::fire(trace::EXPR, &code.block, pos, first, nullptr);
          if (exits::pending) return;
          run_rest(code, pos, first);
          if (exits::pending) return;
        }
        Cell value = *first;
        stack::unwind();
        stack::top = first;
        natives::compose_value(value, slot + 2);
        at.move_to(lf, c.outer, c.expression);
        pos = c.end;
        block_done = false;
        ci = c.parent;
        continue;
      }
    }
    if (exits::pending) return;
    stack::top = slot + 1;
    loop_top = false;
    body_next = false;
    if (pushes(c.kind) && trace::tracing &&
        (c.parent < 0 || b->constructs[size_t(c.parent)].kind != C_OPERAND)) {
      trace::fire(trace::PUSH, &code.block, pos, slot, nullptr);
      if (exits::pending) return;
    }
    if (!c.prefix) {
      pos = operators_after(code, pos, slot);
      if (exits::pending) return;
    }
    block_done = false;
    ci = c.parent;
  }
}

// --- the loop ---------------------------------------------------------------------------------

// The one check after an instruction that ran code: no exit pending, no trace or
// general path switched on (the status word), and the binding version the code
// was checked at (a stale code has version 0), in one branch.
[[gnu::always_inline]] inline bool holds(const Body* b) {
  uint64_t status;
  __builtin_memcpy(&status, &exits::status, sizeof status);
  return (status | (memory::binding_version ^ b->version)) == 0;
}

// A value pushed at d, the stack's top just past it.
[[gnu::always_inline]] inline void put(Cell* d, const Cell& value) {
  *d = value;
  stack::top = d + 1;
}

// A set of a guarded slot of a values block (a context that keeps the link it is
// armed with): a write over a callee moves the binding version (binding::moves),
// which the answer says (the code then checks its own guards).
[[gnu::always_inline]] inline bool write_over(const Cell* slot, const Cell* value) {
  Cell* s = const_cast<Cell*>(slot);
  bool moved = binding::caches_callee(s) && binding::moves(s, value);
  *s = *value;
  if (moved) [[unlikely]] binding::bump();
  return moved;
}

// A frame opened as stack::mark opens it, from the header and context an OPEN_*
// instruction holds, once the frame stack's room is known.
[[gnu::always_inline]] inline void push_frame(const Instr* ip) {
  *stack::frame_top++ = stack::Frame{ip->frame_header, stack::offset_of(stack::arguments),
                                     ip->frame_context, 0, 0};
  stack::arguments = stack::top;
}
[[gnu::always_inline]] inline void open_frame(const Instr* ip) {
  if (stack::frame_top >= stack::frame_end) stack::overflow();
  push_frame(ip);
}

// OPEN_KEYED's answer (ip) from the pushes of its two arguments (the series' next
// to it, the key's ip->x on), as they would push them, the key's types checked as
// its CHECK_ARG would (the compiler proved the other checks between hold for any
// plain value the kind reads); null where a push would hand over (a local or global
// that is no plain value) or the check refuse.
[[gnu::always_inline]] inline const Cell* pushed_value(const Instr* push, const Cell* frame) {
  const Cell* v = push->op == PUSH_CONST   ? &push->v
                  : push->op == PUSH_LOCAL ? frame + push->x
                                           : push->slot;
  return plain(v) ? v : nullptr;
}
[[gnu::always_inline]] inline const Cell* keyed_before_call(const Instr* ip, const Cell* frame,
                                                            Cell* d) {
  const Cell* series = pushed_value(ip + 1, frame);
  const Cell* key = pushed_value(ip + ip->x, frame);
  if (!series || !key || !allowed(ip->types, key)) return nullptr;
  return keyed_read(ip->operation, series, key, d);
}

// A call's close once it ran untraced: its result replaces the callable's cell.
[[gnu::always_inline]] inline void close(Cell* result) {
  *result = *stack::arguments;
  stack::unwind_to(result + 1);
}

#ifdef ZOL_EVAL_BUDGET
void spend_budget() {
  if (eval_budget < 0) return;
  if (eval_budget == 0) fire(err::internal::LIMIT_HIT);
  --eval_budget;
}
#else
inline void spend_budget() {}
#endif

// Whether the value stack has room for a run of a code from base (Body::room). A
// code that does not fit is not run: the general path runs its block, so that an
// overflow is raised by the general path's push that does not fit, at the place and
// depth it has there.
[[gnu::always_inline]] inline bool fits(const Body* b, const Cell* base) {
  return base + b->room < stack::end;
}
// The same for a run entered from C++, which also tests the native stack (eval.h):
// a loop native whose block's code calls a function whose code runs the loop native
// again recurses in C++ without passing a call of the general path. A loop's later
// runs of the code it holds (run_held) stand where its first run stood.
[[gnu::always_inline]] inline bool may_enter(const Body* b, const Cell* base) {
  check_native_stack();
  return fits(b, base);
}

// The callee's code a call named by a function may enter, found through its body's
// link (the body's code, made for the function's context); null when it has none.
// A copy of a method finds the code it shares through its attachment, which says
// the copy's context.
Body* code_of_callee(const Cell& function) {
  if (function.header & (function::FLAG_NO_TRACE | function::FLAG_TRACE)) return nullptr;
  const Cell* body = function::read_more(&function, function::MORE_BODY);
  if (!body->is(T_BLOCK)) return nullptr;
  NodeRef context = 0;
  Body* b = code_named(std::as_const(*memory::buffer_of(series_cell::node(body))).link, &context);
  if (!b || b->block || context != function::context_of(&function) ||
      b->head != series_cell::head(body))
    return nullptr;
  if (b->version != binding::version() && !still_good(b)) return nullptr;
  return b;
}

// The field a path's SAME_OBJECT (ip) finds in another object than the one it last
// met, when that object has the layout of the one compiled for (the same words in
// the same order): the field at the same index, where the general path's lookup by
// name finds it. Its values block is armed, so that a write over a callee there
// moves the version, which puts the path back on the compiled object (guards_hold).
// Null for an object of another layout, or a method's field that holds no function
// of the compiled callee's shape (the next instruction's target).
[[gnu::always_inline]] inline const Cell* field_of_same_layout(const Instr* ip, NodeRef ctx) {
  if (!ip->frame_header || context::layout_of(ctx) != ip->frame_header) return nullptr;
  SeriesBuffer* values = memory::buffer_of(context::values_word(ctx));
  // An object has a value for each of its words, so the layout's count bounds y.
  ZOL_ASSERT(uint32_t(ip->y) < std::as_const(*values).cell_count());
  binding::arm(values);
  const Cell* field = std::as_const(*values).cells() + ip->y;
  if (ip[1].op == OPEN_FUNCTION && function::shape_of(field) != uint32_t(ip[1].target))
    return nullptr;
  return field;
}

// The general path's set of a set-path (SET_PATH, ip) whose value is at value.
[[gnu::noinline]] void set_path_generally(const LightFrame* lf, const Instr* ip, Cell* value) {
  const Site& site = lf->body->sites[ip->site];
  SiteCode sc(lf, site.block, site.expression);
  finish_set_path(path_in(lf, ip), sc.code, site.end, value);
}

// A set of a relative code's own field: written in place where nothing is to hear
// of it (DONE; MOVED when it moved the binding version), else left to the general
// set (TOLD: a change handler, or a values block that carries a form).
enum class OwnSet { DONE, MOVED, TOLD };
[[gnu::always_inline]] inline OwnSet set_own_field(const LightFrame* lf, const Instr* ip,
                                                  const Cell* base) {
  int32_t x = ip->x;
  const Cell* value = base + ip->dst;
  const Cell* record = context::read_record(lf->own);
  if (context::handlers_in(record)) [[unlikely]] return OwnSet::TOLD;
  const SeriesBuffer* values = memory::buffer_of(lf->own_values);
  uint32_t link = values->link;
  if (link != 0 && link != LINK_CONTEXT_VALUES) [[unlikely]] return OwnSet::TOLD;
  context::mark_set(lf->own, x);
  Cell* slot = own_field(lf, x);
  bool moved = link && binding::caches_callee(slot) && binding::moves(slot, value);
  *slot = *value;
  if (!moved) [[likely]] return OwnSet::DONE;
  binding::bump();
  return OwnSet::MOVED;
}

// The same set where something hears of it: the general set of the copy's word.
[[gnu::noinline]] void set_own_generally(const LightFrame* lf, const Instr* ip, Cell* base) {
  Cell word = word_in(lf, ip->y);
  context::set(&word, base + ip->dst);
}

// OWN_FIELD: the own object's field pushed at dst as PUSH_GLOBAL pushes a global;
// false, having done nothing, for a value the general path's step takes.
[[gnu::always_inline]] inline bool push_own_field(const LightFrame* lf, const Instr* ip,
                                                  Cell* base) {
  const Cell* v = own_field(lf, ip->x);
  if (!plain(v)) return false;
  base[ip->dst] = *v;
  stack::top = base + ip->dst + 1;
  return true;
}

// OWN_SLOT: the own object's field made the next instruction's slot; false when the
// next one calls a function and the field holds none of the shape compiled.
[[gnu::noinline]] bool take_own_slot(const LightFrame* lf, Instr* ip) {
  const Cell* field = own_field(lf, ip->x);
  if (ip->operation && function::shape_of(field) != uint32_t(ip[1].target)) return false;
  ip[1].slot = field;
  return true;
}

// FRAME_NAMED: the frame just opened named in the running copy's own object or
// function context, as the copy's word is bound.
[[gnu::noinline]] void name_frame(const LightFrame* lf, const Instr* ip) {
  (stack::frame_top - 1)->word_context = ip->operation ? lf->context : lf->own;
}

// The running copy's own constant at a PUSH_COPIED's site, as the model's was taken:
// a lit-word as a word, a lit-path as a path.
Cell copied_constant(const LightFrame* lf, const Instr* ip) {
  static constexpr uint8_t TAKEN_AS[] = {0, T_LIT_WORD, T_LIT_PATH};
  const Site& site = lf->body->sites[ip->site];
  Cell model = ip->v;
  if (ip->operation) cell::set_type(&model, TAKEN_AS[ip->operation]);
  Cell c = cell_in(lf, Place{site.block, site.pos}, model);
  if (ip->operation == 1) {
    cell::set_type(&c, T_WORD);
  } else if (ip->operation == 2) {
    cell::set_type(&c, T_PATH);
    c.w3 = 0;
  }
  return c;
}

[[gnu::noinline]] void push_copied(const LightFrame* lf, const Instr* ip, Cell* base) {
  base[ip->dst] = copied_constant(lf, ip);
  stack::top = base + ip->dst + 1;
}

// The arm of the first case of a SWITCH (ip) equal to value, or -1: by key for the
// types that have one, else as the native compares (which may raise: the caller
// saved its place).
[[gnu::noinline]] int32_t compared_arm(const SwitchCase* c, const SwitchCase* end,
                                       const Cell* value) {
  for (; c < end; c++)
    if (c->type == value->type() && block::compare_cells(value, &c->value, C_EQUAL) == 0)
      return c->arm;
  return -1;
}
[[gnu::always_inline]] inline int32_t matched_arm(const Body* b, const Instr* ip,
                                                  const Cell* value) {
  const SwitchCase* c = b->switch_cases.data() + ip->target;
  const SwitchCase* end = c + ip->x;
  uint8_t type = value->type();
  if (!keyed(type)) return compared_arm(c, end, value);
  uint64_t key = key_of(value);
  for (; c < end; c++)
    if (c->type == type && c->key == key) return c->arm;
  return -1;
}

// What LOOP_OPEN found: the loop runs (its frame open), does not run (none is its
// result), or (forall) runs no step, its series at its tail (its frame open).
enum class LoopBegins { RUNS, NOT_RUN, AT_TAIL };

// A loop native's checks before its loop frame, on its arguments (args), its state
// set where the code keeps it (code.h), and its frame opened, as the native does.
[[gnu::noinline]] LoopBegins begin_loop(natives::LoopKind kind, Cell* args) {
  using natives::LoopKind;
  switch (kind) {
    case LoopKind::LOOP:
      if (natives::loop_count(args) <= 0) return LoopBegins::NOT_RUN;
      args[1] = values::integer(0);
      break;
    case LoopKind::REPEAT:
      if (natives::loop_count(args + 1) <= 0) return LoopBegins::NOT_RUN;
      args[2] = values::integer(0);
      break;
    case LoopKind::FOREACH: args[2] = values::integer(natives::count_loop_words(args[0])); break;
    case LoopKind::FORALL: args[1] = natives::forall_start(args[0]); break;
    case LoopKind::FOREVER: case LoopKind::UNTIL: break;
  }
  stack::mark_loop(nullptr);
  stack::set_result(&values::unset);
  if (kind == LoopKind::FORALL && !natives::forall_runs(args[0])) return LoopBegins::AT_TAIL;
  return LoopBegins::RUNS;
}

// foreach's step over a block for a block of `count` words that are locals (at
// `locals` in the frame): each set to the next value (none past the tail), the
// position advanced by count, as the native's step sets them; false at the tail.
[[gnu::always_inline]] inline bool block_values(Cell* series, const int16_t* locals,
                                                uint32_t count, Cell* frame) {
  NodeRef node = series_cell::node(series);
  if (!node) return false;
  const SeriesBuffer* b = memory::buffer_of(node);
  int32_t at = series_cell::head(series);
  int32_t n = int32_t(b->cell_count());
  if (at >= n) return false;
  for (uint32_t j = 0; j < count; j++) {
    int32_t k = at + int32_t(j);
    frame[locals[j]] = k >= 0 && k < n ? b->cells()[k] : values::none;
  }
  series_cell::set_head(series, at + int32_t(count));
  return true;
}

// A loop's word set as the native sets it, where the code does not set it itself
// (LOOP_WORD_SET).
[[gnu::noinline]] void set_loop_word(const Body* b, const Instr* ip, const Cell& value) {
  Cell word = b->words[size_t(ip->y)];
  context::set(&word, &value);
}

// forall's end: its word set back to the series it held at the start (its call's
// arguments are args).
[[gnu::noinline]] void forall_reset(Cell* args) {
  Cell word = args[0];
  context::set(&word, args + 1);
}

enum class Start { RUN, EPILOGUE, PENDING };

// The light frame, from the innermost down to first, whose code runs the while loop
// whose loop frame is now current (a break or continue was received there), and
// that loop's construct; null when none does.
LightFrame* loop_receiving(const LightFrame* first, int32_t* construct) {
  for (LightFrame* f = light_top - 1; f >= first; f--) {
    const Body* b = f->body;
    for (int32_t ci = b->sites[f->ip->site].construct; ci > 0; ci = b->constructs[size_t(ci)].parent) {
      const Construct& c = b->constructs[size_t(ci)];
      if (((c.kind == C_WHILE_COND || c.kind == C_WHILE_BODY) &&
           stack::arguments == f->base + c.slot + 3) ||
          (c.kind == C_LOOP_BODY && stack::arguments == f->base + loop_first(c))) {
        *construct = ci;
        return f;
      }
    }
  }
  return nullptr;
}

// Names the code near errors of a while loop's own errors and steps (the native's
// where the native runs the loop's code, whose end is END; else the while's
// expression, where its CLOSE_LOOP stands), given the loop's end.
void name_loop_near(LightFrame* lf, Instr* end) {
  if (end->op == END) near_now = loop_outside;
  else lf->ip = end;
}

// Gives up the light frames above `to` (their functions' frames are gone already).
void drop_light_frames(const LightFrame* to) {
  while (light_top - 1 > to) {
    Body* b = (--light_top)->body;
    if (--b->running == 0 && !b->valid) release(b);
  }
}

// The epilogue of a callee's function when anything is set in the status word or a
// trace is requested: what the general path does after a function's body, then
// the close. Answers false when an exit is left pending (the function's frame not
// restored, as on the general path).
[[gnu::noinline]] bool slow_epilogue(LightFrame* lf) {
  LightFrame* caller = lf - 1;
  const Instr* call = caller->ip;
  const Body* cb = caller->body;
  Cell word = word_in(caller, call->y);
  if (!exits::pending) {
    Cell body = block_in(lf, 0);
    trace::event(trace::EPILOG, &body, -1, stack::arguments, &word);
  }
  trace::tracing = trace::requested ? trace::requested - 1 : 0;
  if (exits::pending) return false;
  stack::Frame* f = stack::frame_top - 1;
  context::set_values_in(const_cast<Cell*>(context::read_record(f->function_context)),
                         f->saved_values);
  const Site& site = cb->sites[call->site];
  SiteCode at(caller, site.block, site.expression);
  close_call_at(at.code, site.end, caller->base + call->dst, &word);
  return true;
}

// Runs the innermost light frame's code on (from its saved instruction, or from the
// epilogue of its function) until the activation's first frame ends: its result is
// then in its frame's first cell, or an exit is pending for its caller.
void execute(const LightFrame* first, Start start) {
  static const void* const labels[] = {
#define ZOL_FLAT_LABEL(name) &&op_##name,
      ZOL_FLAT_OPS(ZOL_FLAT_LABEL)
#undef ZOL_FLAT_LABEL
  };
  LightFrame* lf = light_top - 1;
  Cell* base = lf->base;
  Cell* frame = lf->frame;
  Instr* ip = lf->ip;
  int32_t at = 0;   // the position a hand-over starts from
  Mode mode = AFTER;
  Cell loop_value;   // the value a LOOP_STEP gives its word
  // The table's address made opaque to the compiler, so that it keeps it in a
  // register through the loop rather than making it again at every dispatch.
  const void* const* table = labels;
  asm("" : "+r"(table));

#define DISPATCH() goto* table[ip->op]
#define NEXT()   \
  do {           \
    ++ip;        \
    DISPATCH();  \
  } while (0)
#define SAVE() (lf->ip = ip)
// After an instruction that ran code: an exit, a trace or a moved version leaves
// the short way.
#define CHECK()                                   \
  do {                                            \
    if (!holds(lf->body)) [[unlikely]]            \
      goto check_failed;                          \
  } while (0)

  if (start != Start::RUN) [[unlikely]] {
    if (start == Start::EPILOGUE) goto epilogue;
    goto pending;
  }
  DISPATCH();

op_PUSH_CONST:
  put(base + ip->dst, ip->v);
  NEXT();
op_PUSH_LOCAL: {
  const Cell* v = frame + ip->x;
  if (!plain(v)) [[unlikely]] goto before;
  put(base + ip->dst, *v);
  NEXT();
}
op_TYPE_TEST: {
  const Cell* v = frame + ip->x;
  if (!plain(v) || (ip->operation == 1 && frame[ip->target].is(T_OP)) ||
      (ip->operation == 2 && ip->slot->is(T_OP))) [[unlikely]]
    goto before;
  put(base + ip->dst, values::logic(v->type() == uint8_t(ip->y)));
  NEXT();
}
op_PUSH_GET_LOCAL:
  put(base + ip->dst, frame[ip->x]);
  NEXT();
op_PUSH_GLOBAL: {
  const Cell* v = ip->slot;
  if (!plain(v)) [[unlikely]] goto before;
  put(base + ip->dst, *v);
  NEXT();
}
op_PUSH_GET_GLOBAL:
  put(base + ip->dst, *ip->slot);
  NEXT();
// The fused operators: the left local pushed as PUSH_LOCAL pushes it, then the
// short cut with the constant or the other local.
op_OP_LC: {
  const Cell* l = frame + ip->x;
  if (!plain(l)) [[unlikely]] goto before;
  Cell* d = base + ip->dst;
  put(d, *l);
  if (numeric_short_cut(ip->operation, d, &ip->v)) [[likely]] NEXT();
  goto operator_slow;
}
op_OP_LL: {
  const Cell* l = frame + ip->x;
  if (!plain(l)) [[unlikely]] goto before;
  Cell* d = base + ip->dst;
  put(d, *l);
  if (numeric_short_cut(ip->operation, d, frame + ip->y)) [[likely]] NEXT();
  goto operator_slow;
}
op_OP_VC: {
  if (numeric_short_cut(ip->operation, base + ip->dst, &ip->v)) [[likely]] NEXT();
  goto operator_slow;
}
op_OP_VL: {
  if (numeric_short_cut(ip->operation, base + ip->dst, frame + ip->y)) [[likely]] NEXT();
  goto operator_slow;
}
op_OP_VG: {
  if (numeric_short_cut(ip->operation, base + ip->dst, ip->slot)) [[likely]] NEXT();
  goto operator_slow;
}
op_OPEN_OP: {
  SAVE();
  Cell* r = base + ip->dst;
  stack::top = r;
  if (ip->x) {
    open_frame(ip);
  } else {
    Cell source = native::op_source(&ip->v);
    Cell word = word_in(lf, ip->y);
    stack::mark_interp_func(&word, function::context_of(&source));
  }
  stack::top = r + 1;
  if (!allowed(ip->types, r)) [[unlikely]] {
    args::wrong_type(native::op_source(&ip->v), word_in(lf, ip->y), 0);
    goto pending;
  }
  NEXT();
}
op_APPLY_OP: {
  Cell* r = base + ip->dst;
  if (ip->x && allowed(ip->types, r + 1) &&
      (numeric_short_cut(ip->operation, r, r + 1) || other_short_cut(ip->operation, r, r + 1)))
      [[likely]] {
    stack::unwind_to(r + 1);
    NEXT();
  }
  SAVE();
  {
    const Site& site = lf->body->sites[ip->site];
    SiteCode sc(lf, site.block, site.expression);
    finish_operands(ip->v, sc.code, site.end, word_in(lf, ip->y), r);
  }
  if (exits::pending) goto pending;
  CHECK();
  NEXT();
}
op_OPEN_CALL: {
  SAVE();
  Cell* r = base + ip->dst;
  put(r, ip->v);
  open_frame(ip);
  NEXT();
}
op_OPEN_FUNCTION: {
  // The callee read live: the guard holds it to be a function of the shape
  // compiled. A call that would leave less than the frame stack's reserve for calls
  // is the general path's, whose entry raises the overflow (stack::room_for_call):
  // the frames open at the entry are the ones open here.
  SAVE();
  if (stack::frame_top >= stack::call_frame_limit) [[unlikely]] goto before;
  Cell* r = base + ip->dst;
  put(r, *ip->slot);
  push_frame(ip);
  NEXT();
}
op_SAME_OBJECT: {
  // The object read live: the one last met, or another of the same layout whose
  // field the next instruction reads from then on; any other value is the general
  // path's.
  const Cell* o = ip->operation ? frame + ip->x : ip->slot;
  if (!o->is(T_OBJECT)) [[unlikely]] goto before;
  NodeRef ctx = object::context_of(o);
  if (ctx != NodeRef(ip->target)) [[unlikely]] {
    const Cell* field = field_of_same_layout(ip, ctx);
    if (!field) goto before;
    ip->target = int32_t(ctx);
    ip[1].slot = field;
  }
  NEXT();
}
op_CHECK_ARG: {
  if (!allowed(ip->types, stack::top - 1)) [[unlikely]] {
    SAVE();
    args::wrong_type(base[ip->x], word_in(lf, ip->target), ip->y);
    goto pending;
  }
  NEXT();
}
op_CALL_NATIVE: {
  SAVE();
  args::call_native(ip->v, ip->target, NativeCall(stack::arguments, ip->refinements), ip->x);
  if (!holds(lf->body)) [[unlikely]] goto native_after;
  close(base + ip->dst);
  NEXT();
}
op_CALL_KEYED: {
  // A keyed action's call answered from its first argument's storage, the action's
  // own answer (path_steps.h), else the action's call as CALL_NATIVE makes it.
  SAVE();
  const Cell* answer =
      keyed_read(ip->operation, stack::arguments, stack::arguments + 1, stack::arguments);
  if (!answer) goto op_CALL_NATIVE;
  stack::set_last(answer);
  close(base + ip->dst);
  NEXT();
}
op_OPEN_KEYED: {
  // The same answer before the call's frame is opened, where the arguments are a
  // local's or a constant's value as the pushes and checks after it would take
  // them: nothing runs between, so no frame is seen. Anything else (a local that
  // is no plain value, a type the checks refuse, another kind) is the call.
  const Cell* answer = keyed_before_call(ip, frame, base + ip->dst);
  if (!answer) goto op_OPEN_CALL;
  put(base + ip->dst, *answer);
  ip += ip->target;
  DISPATCH();
}
op_OPEN_TESTED: {
  // A datatype predicate of a keyed call that answers in place, tested at once:
  // neither frame is opened, as nothing runs that could see them. Anything else
  // is the predicate's call, the keyed call inside it as it is compiled.
  const Instr* keyed = ip + 1;
  const Cell* answer = keyed_before_call(keyed, frame, base + keyed->dst);
  if (!answer || !allowed(ip->types, answer)) goto op_OPEN_CALL;
  put(base + ip->dst, values::logic(answer->type() == ip->operation - 1));
  ip += ip->target;
  DISPATCH();
}
op_OPEN_WHEN_TESTED: {
  // An if or unless whose condition is the OPEN_TESTED after it, tested before the
  // conditional's frame: a branch not taken answers none as BRANCH_WHEN and CLOSE
  // would, with no frame opened; a branch taken opens it and runs on after the
  // BRANCH_WHEN as if the test had run inside. A test not made in place is the
  // OPEN_CALL and all the instructions after it.
  Instr* tested = ip + 1;
  const Instr* keyed = ip + 2;
  const Cell* answer = keyed_before_call(keyed, frame, base + keyed->dst);
  if (!answer || !allowed(tested->types, answer)) goto op_OPEN_CALL;
  bool truth = answer->type() == tested->operation - 1;
  Instr* branch = tested + tested->target;
  if (truth != bool(branch->operation)) {
    put(base + ip->dst, values::none);
    ip = branch + branch->target + 1;
    DISPATCH();
  }
  SAVE();
  put(base + ip->dst, ip->v);
  open_frame(ip);
  put(base + tested->dst, values::logic(truth));
  ip = branch + 1;
  DISPATCH();
}
op_CALL_ROUTINE:
  // The routine the guard holds in the callee's slot (a routine's guard is its
  // identity), run on the arguments in its frame as the general path runs it.
  // A datatype predicate's test is made here (its argument any expression).
  SAVE();
  if (ip->operation) {
    Cell truth = values::logic(stack::arguments->type() == ip->operation - 1);
    stack::set_last(&truth);
    close(base + ip->dst);
    NEXT();
  }
  routine::exec(&ip->v);
  if (!holds(lf->body)) [[unlikely]] goto native_after;
  close(base + ip->dst);
  NEXT();
op_BRANCH_CASE: {
  // The native's test of a condition (logic::condition_true): only unset raises,
  // which the hand-over leaves to the native's steps.
  const Cell* c = base + ip->dst;
  if (c->is(T_LOGIC)) [[likely]] {
    if (c->w1) NEXT();
    ip += ip->target;
    DISPATCH();
  }
  if (c->is(T_NONE)) {
    ip += ip->target;
    DISPATCH();
  }
  if (!c->is(T_UNSET)) NEXT();
  at = lf->body->sites[ip->site].end;
  mode = AFTER;
  goto hand_over_here;
}
op_BRANCH_TRUTH: {
  // The natives' test (logic::true_value): only none and false are false.
  const Cell* c = base + ip->dst;
  bool truth = !(c->is(T_NONE) || (c->is(T_LOGIC) && !c->w1));
  if (truth != bool(ip->operation)) NEXT();
  ip += ip->target;
  DISPATCH();
}
op_CALL_FUNCTION: {
  {
    Cell* t = stack::top;
    int32_t locals = ip->x;
    if (locals > 0) {
      t[0] = values::false_value;
      for (int32_t i = 1; i < locals; i++) t[i] = values::none;
      stack::top = t + locals;
    }
  }
  // The callee is the function OPEN_FUNCTION read: the one the call last entered, or
  // another of its shape, whose own code is found through its body's link.
  const Cell* callee = base + ip->dst;
  Body* cb = ip->call.callee;
  if (ip->frame_context != function::context_of(callee) || ip->call.stamp != callees_changed ||
      cb->version != memory::binding_version) [[unlikely]] {
    cb = code_of_callee(*callee);
    ip->call.callee = cb;
    ip->call.stamp = callees_changed;
    ip->frame_context = cb ? function::context_of(callee) : 0;
  }
  // The general path's entry raises the overflow of a recursion that leaves less
  // than the value stack's reserve (a code's room holds it: stack::room_for_call),
  // or runs a body whose code does not fit.
  if (!cb || exits::leaving_or_attention() || !fits(cb, stack::top)) [[unlikely]]
    goto call_slow;
  {
    // The callee's own context: the code's, or for a relative code the copy's (the
    // call keeps the context it found the code for).
    NodeRef ctx = ip->frame_context;
    Cell* record = const_cast<Cell*>(context::read_record(ctx));
    stack::Frame* f = stack::frame_top - 1;
    f->function_context = ctx;
    f->saved_values = context::values_in(record);
    context::set_values_in(record, stack::ref_of(stack::arguments));
    f->header |= stack::HEADER_RETURN_MARK;
    Cell* callee_base = stack::top;
    SAVE();
    spend_budget();
    Cell* callee_frame = stack::arguments;
    ++lf;
    lf->body = cb;
    lf->base = callee_base;
    lf->frame = callee_frame;
    lf->ip = cb->code.data();
    if (cb->relative) [[unlikely]] enter_relative(lf, callee);
    if (memory::verify_links) [[unlikely]] verify(lf);
    light_top = lf + 1;
    cb->running++;
    base = callee_base;
    frame = callee_frame;
    ip = cb->code.data();
    DISPATCH();
  }
}
op_BRANCH_EITHER: {
  const Cell* c = stack::arguments;
  if (c->is(T_LOGIC)) [[likely]] {
    if (c->w1) NEXT();
    ip += ip->target;
    DISPATCH();
  }
  goto branch_slow;
}
op_BRANCH_WHEN: {
  Cell* c = stack::arguments;
  if (c->is(T_LOGIC)) [[likely]] {
    if ((c->w1 != 0) == ip->operation) NEXT();
    *c = values::none;
    ip += ip->target;
    DISPATCH();
  }
  goto branch_slow;
}
op_JUMP:
  ip += ip->target;
  DISPATCH();
op_OPEN_LOOP:
  SAVE();
  stack::mark_loop(nullptr);
  stack::set_result(&values::unset);
  NEXT();
op_CLOSE_LOOP:
  if (!ip->operation) {
    stack::unwind();
    *stack::arguments = values::unset;
  } else {
    if (ip->operation == 2) {
      SAVE();
      forall_reset(base + ip->dst + 1);
    }
    stack::unwind_keep();
  }
  if (!holds(lf->body)) [[unlikely]] goto native_after;
  close(base + ip->dst);
  NEXT();
op_LOOP_OPEN:
  SAVE();
  switch (begin_loop(loop_kind_of(*ip), base + ip->dst + 1)) {
    case LoopBegins::RUNS: NEXT();
    case LoopBegins::NOT_RUN:
      base[ip->dst + 1] = values::none;
      close(base + ip->dst);
      break;
    case LoopBegins::AT_TAIL: break;
  }
  ip += ip->target;
  DISPATCH();
op_LOOP_STEP:
  if (!holds(lf->body) || attention::wanted()) [[unlikely]] goto loop_step_slow;
loop_step: {
  spend_budget();
  Cell* args = base + ip->dst + 1;
  switch (loop_kind_of(*ip)) {
    case natives::LoopKind::LOOP: {
      int32_t begun = cell::get_int(args + 1);
      if (begun >= cell::get_int(args)) goto loop_end;
      args[1] = values::integer(begun + 1);
      NEXT();
    }
    case natives::LoopKind::REPEAT: {
      int32_t given = cell::get_int(args + 2);
      if (given >= cell::get_int(args + 1)) goto loop_end;
      loop_value = values::integer(given + 1);
      args[2] = loop_value;
      goto loop_word;
    }
    case natives::LoopKind::FOREACH:
      if (loop_word_of(*ip) != LOOP_WORD_SET && block::is_any_block(args[1].type())) {
        if (loop_word_of(*ip) == LOOP_WORD_LOCALS) {
          if (!block_values(args + 1, lf->body->loop_locals.data() + ip->x, ip->frame_header, frame))
            goto loop_end;
          NEXT();
        }
        if (!natives::block_step(args + 1, [&](const Cell& v) { loop_value = v; })) goto loop_end;
        goto loop_word;
      }
      SAVE();
      if (!natives::foreach_step(args[0], cell::get_int(args + 2), args + 1)) goto loop_end;
      if (!holds(lf->body)) [[unlikely]] goto loop_step_after;
      NEXT();
    case natives::LoopKind::FORALL:
      SAVE();
      if (!natives::forall_next(args[0], args[1])) goto loop_end;
      if (!holds(lf->body)) [[unlikely]] goto loop_step_after;
      NEXT();
    case natives::LoopKind::FOREVER: case natives::LoopKind::UNTIL: NEXT();
  }
  NEXT();
}
loop_word:   // LOOP_STEP's value given to the loop's word
  switch (loop_word_of(*ip)) {
    case LOOP_WORD_LOCAL: frame[ip->x] = loop_value; NEXT();
    case LOOP_WORD_GLOBAL:
      if (write_over(ip->slot, &loop_value)) [[unlikely]] goto loop_step_after;
      NEXT();
    case LOOP_WORD_SET: case LOOP_WORD_LOCALS:
      SAVE();
      set_loop_word(lf->body, ip, loop_value);
      if (!holds(lf->body)) [[unlikely]] goto loop_step_after;
      NEXT();
  }
  NEXT();
loop_end:
  ip += ip->target;
  DISPATCH();
op_UNTIL_TEST: {
  const Cell* c = base + ip->dst;
  if (c->is(T_LOGIC)) [[likely]] {
    if (!c->w1) NEXT();
  } else if (c->is(T_NONE)) {
    NEXT();
  } else if (c->is(T_UNSET)) [[unlikely]] {
    SAVE();
    logic::no_return();
  }
  ip += ip->target;
  DISPATCH();
}
op_SWITCH: {
  SAVE();
  int32_t arm = matched_arm(lf->body, ip, base + ip->dst + 1);
  if (arm < 0) NEXT();
  ip = lf->body->code.data() + arm;
  DISPATCH();
}
op_BLOCK_OPEN: {
  SAVE();
  Cell* made = base + ip->dst + 2;
  block::make_at(made, ip->y);
  stack::top = made + 1;
  if (!holds(lf->body)) [[unlikely]] goto block_grew;
  NEXT();
}
op_BLOCK_ADD: {
  SAVE();
  Cell* made = base + ip->dst + 2;
  Cell value = ip->operation ? ip->v : made[1];
  cell::set_new_line(&value, false);
  block::append(made, &value);
  stack::top = made + 1;
  if (!holds(lf->body)) [[unlikely]] goto block_grew;
  NEXT();
}
op_OPEN_PAREN:
  SAVE();
  stack::top = base + ip->dst + 3;
  open_frame(ip);
  NEXT();
op_PAREN_ADD: {
  SAVE();
  Cell* made = base + ip->dst + 2;
  Cell value = made[1];
  stack::unwind();
  natives::compose_value(value, made);
  stack::top = made + 1;
  if (!holds(lf->body)) [[unlikely]] goto block_grew;
  NEXT();
}
op_BLOCK_CLOSE:
  base[ip->dst + 1] = base[ip->dst + 2];
  close(base + ip->dst);
  NEXT();
op_WHILE_STEP:
  if (!holds(lf->body) || attention::wanted()) [[unlikely]] goto while_step_slow;
  spend_budget();
  NEXT();
op_BRANCH_WHILE: {
  const Cell* c = base + ip->dst;
  if (c->is(T_LOGIC)) [[likely]] {
    if (c->w1) NEXT();
    ip += ip->target;
    DISPATCH();
  }
  if (c->is(T_UNSET)) [[unlikely]] {
    // No value to test: the native's error, named where it names it.
    name_loop_near(lf, ip + ip->target);
    logic::condition_true(c);
  }
  if (c->is(T_NONE)) {
    ip += ip->target;
    DISPATCH();
  }
  NEXT();
}
op_CLOSE:
  close(base + ip->dst);
  NEXT();
op_SET_LOCAL:
  if (base[ip->dst].is(T_UNSET)) [[unlikely]] goto need_value;
  frame[ip->x] = base[ip->dst];
  NEXT();
op_SET_GLOBAL:
  if (base[ip->dst].is(T_UNSET)) [[unlikely]] goto need_value;
  if (write_over(ip->slot, base + ip->dst)) [[unlikely]] goto check_failed;
  NEXT();
op_SET_FIELD: {
  Cell* v = base + ip->dst;
  if (v->is(T_UNSET)) [[unlikely]] goto need_value;
  const Guard& g = lf->body->guards[size_t(ip->guard)];
  NodeRef ctx = word_cell::context(&g.word);
  if (context::has_change_handlers(ctx)) [[unlikely]] {
    SAVE();
    Cell word = word_in(lf, ip->y);
    context::set(&word, v);
    CHECK();
    NEXT();
  }
  context::mark_set(ctx, word_cell::index(&g.word));
  if (write_over(g.slot, v)) [[unlikely]] goto check_failed;
  NEXT();
}
op_RETURN_HERE: {
  Cell* args = stack::arguments;
  *args = base[ip->dst];
  stack::top = args + 1;
  if (lf == first) return;
  goto epilogue;
}
op_RETURN_SIGNAL:
  SAVE();
  stack::signal_return();
  goto pending;
op_GENERAL: {
  SAVE();
  {
    const Site& site = lf->body->sites[ip->site];
    SiteCode sc(lf, site.block, site.expression);
    Cell* first = base + ip->dst;
    stack::top = first;
    run_rest(sc.code, site.pos, first);
  }
  if (exits::pending) goto pending;
  if (!holds(lf->body)) [[unlikely]] {
    if (!trace::tracing && still_good(lf->body)) NEXT();
    mode = DONE;
    goto hand_over_here;
  }
  NEXT();
}
op_EVAL_VALUE: {
  // A live site: the value at the site by the general path's step. One that ends
  // elsewhere than the compiled extent (a callee of another arity) leaves the rest
  // of the body to the general path from there.
  SAVE();
  int32_t after;
  {
    const Site& site = lf->body->sites[ip->site];
    SiteCode sc(lf, site.block, site.expression);
    stack::top = base + ip->dst;
    after = expression_at(sc.code, site.pos, sc.code.at(site.pos), true);
    if (!exits::pending && after != site.end) {
      lf->body->misread = true;
      at = after;
      mode = PUSHED;
      goto hand_over_here;
    }
  }
  if (exits::pending) goto pending;
  CHECK();
  NEXT();
}
op_OP_PATH: {
  // An operator whose right operand is a path: where the path's quick tier reads it
  // (no error, no code) and the short cut takes both operands, the value at once,
  // past the op's frame, the PATH_GET and the APPLY_OP; else on with that frame.
  if (operate_on_path(lf->body, ip, frame, base + ip->dst)) [[likely]] {
    ip += 4;
    DISPATCH();
  }
  NEXT();
}
op_OP_STEP: {
  // OP_PATH's work inline for a block's cell: the sort comparator's `a/3 < b/3`.
  Cell* d = base + ip->dst;
  if (ip->target < OP_PATH_MISSES && step::read_one_step(lf->body, ip + 2, frame, d + 1) &&
      allowed(ip[1].types, d) && allowed(ip[3].types, d + 1) &&
      (numeric_short_cut(ip->operation, d, d + 1) || text_short_cut(ip->operation, d, d + 1)))
      [[likely]] {
    ip += 4;
    DISPATCH();
  }
  if (operate_on_step(lf->body, ip, frame, d)) {
    ip += 4;
    DISPATCH();
  }
  NEXT();
}
op_PATH_GET: {
  // The quick tier raises nothing and runs nothing: no SAVE before it.
  Cell* d = base + ip->dst;
  if (step::read_one_step(lf->body, ip, frame, d) || read_walking(lf->body, ip, frame, d))
      [[likely]] {
    stack::top = d + 1;
    NEXT();
  }
  goto path_get_slow;
}
op_SET_PATH:
  // The same, and no code ran: nothing to check after the quick tier.
  if (set_path_quickly(lf->body, ip, frame, base + ip->dst)) [[likely]] NEXT();
  goto set_path_slow;
op_EVAL_ONE: {
  // Expressions the compiler does not follow, one after another up to the site's
  // end, operators and all, by the general path's steps, each named near errors
  // from its start. One that ends elsewhere than the compiler read (a callee of
  // another arity since), or a trace started meanwhile, leaves the rest of the
  // block to the general path from there.
  SAVE();
  int32_t after;
  int32_t end;
  {
    const Site& site = lf->body->sites[ip->site];
    SiteCode sc(lf, site.block, site.expression);
    end = site.end;
    after = site.pos;
    while (const Cell* next = sc.code.peek(after)) {
      stack::top = base + ip->dst;
      sc.code.pos = after;
      after = expression_at(sc.code, after, next, false);
      if (after >= end || exits::leaving()) break;
    }
  }
  if (exits::pending) goto pending;
  if (after != end) [[unlikely]] {
    if (!exits::leaving()) lf->body->misread = true;
    at = after;
    mode = AFTER;
    goto hand_over_here;
  }
  CHECK();
  NEXT();
}
// A relative code's own object and copied cells (code.h): a field's read and set
// inline, the rarer steps out of the dispatch loop as the paths' are.
op_OWN_FIELD:
  if (!push_own_field(lf, ip, base)) [[unlikely]] goto before;
  NEXT();
op_OWN_SLOT:
  if (!take_own_slot(lf, ip)) [[unlikely]] goto before;
  NEXT();
op_SET_OWN:
  if (base[ip->dst].is(T_UNSET)) [[unlikely]] goto need_value;
  switch (set_own_field(lf, ip, base)) {
    case OwnSet::DONE: NEXT();
    case OwnSet::MOVED: goto check_failed;
    case OwnSet::TOLD: break;
  }
  SAVE();
  set_own_generally(lf, ip, base);
  CHECK();
  NEXT();
op_PUSH_COPIED:
  push_copied(lf, ip, base);
  NEXT();
op_FRAME_NAMED:
  name_frame(lf, ip);
  NEXT();
op_NOT_OP:
  if (frame[ip->x].is(T_OP)) [[unlikely]] {
    at = lf->body->sites[ip->site].end;
    mode = AFTER;
    goto hand_over_here;
  }
  NEXT();
op_NOT_OP_GLOBAL:
  if (ip->slot->is(T_OP)) [[unlikely]] {
    at = lf->body->sites[ip->site].end;
    mode = AFTER;
    goto hand_over_here;
  }
  NEXT();
op_END:
  if (lf == first) {
    // A block's value stays where it ran; a function's goes to its frame.
    if (lf->body->block) stack::top = base + 1;
    else *stack::arguments = *base;
    return;
  }
  *stack::arguments = *base;
  goto epilogue;

// --- the slow ways out ---

while_step_slow:   // a loop's step with something to look at first
  SAVE();
  if (attention::wanted()) {
    name_loop_near(lf, ip + ip->target);
    halt::check();
    near_now = &marker;
    SAVE();
  }
  if (!holds(lf->body)) {
    if (exits::pending) goto pending;
    if (trace::tracing || !still_good(lf->body)) {
      mode = LOOP_TOP;
      goto hand_over_here;
    }
  }
  spend_budget();
  NEXT();

loop_step_slow:   // a loop native's step with something to look at first
  SAVE();
  if (attention::wanted()) halt::check();
  if (!holds(lf->body)) {
    if (exits::pending) goto pending;
    if (trace::tracing || !still_good(lf->body)) {
      mode = LOOP_TOP;
      goto hand_over_here;
    }
  }
  goto loop_step;

loop_step_after:   // a loop native's step ran code or moved the version: its body next
  if (exits::pending) goto pending;
  if (!trace::tracing && still_good(lf->body)) NEXT();
  mode = LOOP_BODY;
  goto hand_over_here;

block_grew:   // a block grew, and a collection may have moved the version: the guards
              // found again, or the native's walk from the value after it
  if (exits::pending) goto pending;
  if (!trace::tracing && still_good(lf->body)) NEXT();
  at = lf->body->sites[ip->site].end;
  mode = DONE;
  goto hand_over_here;

need_value:   // a set-word's value is unset
  SAVE();
  {
    Cell word = word_in(lf, ip->y);
    fire(err::script::NEED_VALUE, &word);
  }

before:   // the value at the instruction's site is the general path's
  at = lf->body->sites[ip->site].pos;
  mode = BEFORE;
  goto hand_over_here;

operator_slow: {
  // An operand the short cut does not take: the op's call as the general path makes
  // it, unless the right operand is now a callable (it would take arguments) or
  // the operator stands in the argument of a return with no frame yet.
  SAVE();
  const Site& site = lf->body->sites[ip->site];
  const Cell* right = ip->op == OP_LL || ip->op == OP_VL ? frame + ip->y
                      : ip->op == OP_VG                  ? ip->slot
                                                         : nullptr;
  // A right operand that is no plain value (a callable the general path would call,
  // an unset word it would refuse) is never compared as it stands.
  const Cell* right_value = right ? right : &ip->v;
  if ((!right || plain(right)) &&
      other_short_cut(ip->operation, base + ip->dst, right_value))
    NEXT();
  if ((right && is_callable(right->type())) ||
      lf->body->constructs[size_t(site.construct)].kind == C_RETURN_HERE) {
    at = site.op;
    mode = AFTER;
    goto hand_over_here;
  }
  {
    SiteCode sc(lf, site.block, site.expression);
    Cell* d = base + ip->dst;
    stack::top = d + 1;
    apply_operator(sc.code, site.op, d);
  }
  if (exits::pending) goto pending;
  CHECK();
  NEXT();
}

native_after:   // a native ran with something set or the version moved
  if (exits::pending) goto pending;
  {
    const Site& site = lf->body->sites[ip->site];
    SiteCode sc(lf, site.block, site.expression);
    Cell word = word_in(lf, ip->y);
    close_call_at(sc.code, site.end, base + ip->dst, &word);
  }
  if (exits::pending) goto pending;
  goto check_failed;

call_slow: {
  // A callee with no code to enter, or something to look at first: the general
  // path's entry (which makes the callee's code when it is due), then the close.
  SAVE();
  Cell word = word_in(lf, ip->y);
  enter_function(base[ip->dst], word);
  if (exits::pending) goto pending;
  if (exits::leaving()) [[unlikely]] {
    const Site& site = lf->body->sites[ip->site];
    SiteCode sc(lf, site.block, site.expression);
    close_call_at(sc.code, site.end, base + ip->dst, &word);
    if (exits::pending) goto pending;
  } else {
    close(base + ip->dst);
  }
  CHECK();
  NEXT();
}

branch_slow: {
  // A condition other than a logic! that the native takes decides here as the native
  // decides it (none is false, every other value true: false is a logic!), and the
  // chosen branch runs inline as for a logic!: a map's `select` or a `find` tested
  // by `if` kept its whole branch on the general path. Unset (either refuses it, if
  // takes it as true) and the types the native refuses end the conditional as the
  // general path does (its table of condition types, the native for the rest).
  {
    Cell* c = stack::arguments;
    if (allowed(ip->types, c) && !c->is(T_UNSET)) [[likely]] {
      bool truth = !c->is(T_NONE);
      if (ip->op == BRANCH_EITHER) {
        if (truth) NEXT();
        ip += ip->target;
        DISPATCH();
      }
      if (truth == bool(ip->operation)) NEXT();
      *c = values::none;
      ip += ip->target;
      DISPATCH();
    }
  }
  SAVE();
  const Site& site = lf->body->sites[ip->site];
  int kind = ip->op == BRANCH_EITHER ? 2 : ip->operation ? 0 : 1;
  {
    SiteCode sc(lf, site.block, site.expression);
    finish_conditional(ip->v, sc.code, site.pos, word_in(lf, ip->y),
                       base + ip->dst, kind);
  }
  if (exits::pending) goto pending;
  ip += ip->x;   // the CLOSE: its site is the conditional's end
  CHECK();
  NEXT();
}

path_get_slow:   // a path the quick tier does not read: the whole walk, else the general path's
  SAVE();
  if (read_path(lf->body, ip, path_in(lf, ip), frame, base + ip->dst)) NEXT();
  goto op_EVAL_VALUE;

set_path_slow:   // the same for a set: the whole walk, else the general path's set
  SAVE();
  if (!set_path(lf->body, ip, path_in(lf, ip), frame, base + ip->dst)) {
    set_path_generally(lf, ip, base + ip->dst);
    if (exits::pending) goto pending;
  }
  CHECK();
  NEXT();

check_failed:   // after ip ran code: an exit, a trace, or the version moved
  if (exits::pending) goto pending;
  if (!trace::tracing && still_good(lf->body)) NEXT();
  at = lf->body->sites[ip->site].end;
  mode = ip->op == CALL_NATIVE || ip->op == CALL_KEYED || ip->op == CALL_ROUTINE ||
                 ip->op == CALL_FUNCTION ||
                 ip->op == CLOSE || ip->op == CLOSE_LOOP || ip->op == SET_GLOBAL ||
                 ip->op == SET_FIELD || ip->op == SET_OWN || ip->op == EVAL_VALUE ||
                 ip->op == PATH_GET || ip->op == SET_PATH
             ? PUSHED
             : AFTER;
  goto hand_over_here;

hand_over_here:
  SAVE();
  hand_over(lf, ip, mode, at);
  if (exits::pending) goto pending;
  // The body ended on the general path: its value is at the base.
  goto op_END;

pending:
  // Break and continue end or restart the innermost while loop whose frame received
  // them (the raiser left the stacks for it), when its code is one of the run's.
  if (exits::pending == exits::BREAK || exits::pending == exits::CONTINUE) [[unlikely]] {
    int32_t ci = 0;
    if (LightFrame* to = loop_receiving(first, &ci)) {
      drop_light_frames(to);
      lf = to;
      base = lf->base;
      frame = lf->frame;
      const Construct& c = lf->body->constructs[size_t(ci)];
      bool again = exits::pending == exits::CONTINUE;
      exits::pending = 0;
      if (c.kind == C_WHILE_COND) {
        name_loop_near(lf, lf->body->code.data() + c.exit);
        fire(err::throw_::WHILE_COND);
      }
      ip = lf->body->code.data() + (again ? c.top : c.exit);
      DISPATCH();
    }
  }
  // Return and exit end the innermost light frame's function (the raiser left the
  // stacks for it); every other exit, or any exit in the first frame, leaves.
  if (lf == first) return;
  if (exits::pending == exits::RETURN || exits::pending == exits::EXIT) {
    exits::pending = 0;
    goto epilogue;
  }
  return;

epilogue: {
  // A callee's function returns to its caller's code: its result is in its frame's
  // first cell.
  if (exits::leaving() || trace::requested) [[unlikely]] {
    if (!slow_epilogue(lf)) {
      Body* done = lf->body;
      --light_top;
      done->running--;
      if (!done->valid) release(done);
      --lf;
      base = lf->base;
      frame = lf->frame;
      ip = lf->ip;
      goto pending;
    }
  } else {
    stack::Frame* f = stack::frame_top - 1;
    context::set_values_in(const_cast<Cell*>(context::read_record(f->function_context)),
                           f->saved_values);
    Cell* args = stack::arguments;
    args[-1] = *args;
    stack::unwind_to(args);
  }
  Body* done = lf->body;
  --light_top;
  done->running--;
  if (!done->valid) [[unlikely]] release(done);
  --lf;
  base = lf->base;
  frame = lf->frame;
  ip = lf->ip;
  CHECK();
  NEXT();
}

#undef DISPATCH
#undef NEXT
#undef SAVE
#undef CHECK
}

// Runs a body's code from its first frame: the loop, and an exit raised as an
// exception received as the general path receives it, or else left pending.
// A function's body (function: the function, for a relative code) or a block.
[[gnu::always_inline]] inline void run(Body* b, Cell* base, Cell* frame,
                                       const Cell* function = nullptr) {
  Activation act;
  LightFrame* lf = light_top++;
  *lf = LightFrame{b, base, frame, b->code.data(), 0, 0, 0, 0};
  if (b->relative) enter_relative(lf, function);
  if (memory::verify_links) [[unlikely]] verify(lf);
  b->running++;
  // Spent once the light frame stands: the activation names the marker, which
  // near_of resolves through the innermost light frame (before it, one of an
  // enclosing run, or none at all).
  spend_budget();
  Start start = Start::RUN;
  for (;;) {
    try {
      execute(act.first, start);
      return;
    } catch (const exits::Unwind& u) {
      if ((u.code == exits::BREAK || u.code == exits::CONTINUE) && !exits::pending) {
        int32_t ci;
        if (loop_receiving(act.first, &ci)) {
          exits::pending = u.code;
          start = Start::PENDING;
          continue;
        }
      }
      if ((u.code == exits::RETURN || u.code == exits::EXIT) && light_top - 1 != act.first) {
        start = Start::EPILOGUE;
        continue;
      }
      // Any other goes on as a pending exit: the caller passes it on.
      exits::pending = u.code;
      return;
    }
  }
}

// A block no code is made for (or none worth its entry): its link says so until
// its cells change, so that the next runs go to the general path at once. A block
// another code holds keeps that code's link.
void leave_general(SeriesBuffer* buffer) {
  Body* other = code_named(std::as_const(*buffer).link);
  if (other && other->valid) return;
  memory::drop_link(buffer);
  buffer->link = LINK_GENERAL;
}

// --- copies of a method sharing one code ------------------------------------------------------

// The copies of a method (function.h) share the relative code made from the first
// of them that was warm (the model), found through the root they were copied from:
// its cell 3 holds the model's body, whose link names the code. A copy whose cells
// match the model's, the own object and the function's context aside, is attached to
// it: its blocks the code inlined share an entry naming its Attachment, and a run for it
// finds them in its body by the places the code found the model's (copy_block).

// The good relative code a method's root shares with its copies, or null.
Body* shared_code(const Cell* root) {
  const Cell* model = function::read_more(root, function::MORE_SOURCE);
  if (!model->is(T_BLOCK)) return nullptr;
  auto* form = static_cast<Form*>(
      prepared::form_of(std::as_const(*memory::buffer_of(series_cell::node(model))).link));
  if (!form || form->attachment) return nullptr;
  auto* b = static_cast<Body*>(form);
  if (!b->relative || !own_code(b, *model)) return nullptr;
  if (b->version != binding::version() && !still_good(b)) return nullptr;
  return b;
}

// Whether a copy's cell stands for the model's: the same, but for a word bound to
// the model's own object or function context, which the copy's are bound to its own
// (same_own, same_context), and a series, which the copy holds a copy of.
bool same_cell(const Body* code, const Cell& model, const Cell& copy, NodeRef own,
               NodeRef context) {
  if (model.header != copy.header) return false;
  if (word_cell::is_word(&model)) {
    if (model.w2 != copy.w2 || model.w3 != copy.w3) return false;
    NodeRef bound = word_cell::context(&model);
    if (bound && bound == code->own) return word_cell::context(&copy) == own;
    if (bound && bound == code->context) return word_cell::context(&copy) == context;
    return word_cell::context(&copy) == bound;
  }
  if (series::is_series(model.type())) return series_cell::head(&model) == series_cell::head(&copy);
  return std::memcmp(&model, &copy, sizeof(Cell)) == 0;
}

// Whether a copy's block (of the copy's function context and own object) stands for
// the code's block k.
bool same_block(const Body* code, int32_t k, const Cell& copy, NodeRef own, NodeRef context) {
  const Cell& model = code->blocks[size_t(k)];
  if (copy.type() != model.type() || series_cell::head(&copy) != series_cell::head(&model))
    return false;
  const SeriesBuffer* m = memory::buffer_of(series_cell::node(&model));
  const SeriesBuffer* c = memory::buffer_of(series_cell::node(&copy));
  uint32_t n = std::as_const(*m).cell_count();
  if (std::as_const(*c).cell_count() != n) return false;
  for (uint32_t i = 0; i < n; i++)
    if (!same_cell(code, std::as_const(*m).cells()[i], std::as_const(*c).cells()[i], own, context))
      return false;
  return true;
}

// Attaches a copy of a method to the code its root shares, when its body stands for
// the model's block by block; false, with nothing changed, when it does not.
bool attach_copy(const Cell* function, Body* code) {
  collector::Pause no_collection;   // the copy's blocks are held here as cells
  if (function::shape_of(function) != code->shape) return false;
  NodeRef context = function::context_of(function);
  NodeRef own = object::context_of(function::read_more(function, function::MORE_METHOD));
  std::vector<Cell> blocks(code->blocks.size());
  for (size_t k = 0; k < blocks.size(); k++) {
    if (k == 0) {
      blocks[0] = *function::read_more(function, function::MORE_BODY);
    } else {
      const Place& at = code->places[k];
      const SeriesBuffer* parent = memory::buffer_of(series_cell::node(&blocks[size_t(at.block)]));
      if (uint32_t(at.pos) >= std::as_const(*parent).cell_count()) return false;
      blocks[k] = std::as_const(*parent).cells()[at.pos];
    }
    if (!same_block(code, int32_t(k), blocks[k], own, context)) return false;
  }
  Attachment* a = attachments.make();
  a->code = code;
  a->context = context;
  code->entries++;
  // One entry for all the copy's blocks: tens of thousands of copies each holding
  // one per block made the registry a tenth of a program's peak.
  uint32_t id = prepared::attach(memory::buffer_of(series_cell::node(&blocks[0])), a);
  for (size_t k = 1; k < blocks.size(); k++)
    prepared::share(memory::buffer_of(series_cell::node(&blocks[k])), id);
  counts.attached++;
  return true;
}

// The code a copy of a method shares, attached now when its root has one that its
// body matches (on any run: the code is warm already); null when it has none.
Body* attach_to_shared(const Cell* function, Body* found, NodeRef found_context) {
  Cell root = function::root_of(function);
  if (!root.is(T_FUNCTION)) return nullptr;
  Body* code = shared_code(&root);
  if (!code) return nullptr;
  if (found == code && found_context == function::context_of(function)) return code;
  return attach_copy(function, code) ? code : nullptr;
}

// A root whose copies no relative code serves (their body needs an instruction that
// reads the model's cells: relative_safe in compiler.cpp): each copy is compiled
// apart, as any function is. Its cell 3 says so with false.
bool shares_none(const Cell* root) {
  return function::read_more(root, function::MORE_SOURCE)->is(T_LOGIC);
}

// A copy of a method made the model of its copies' code (relative): its root names
// its body, and it reads the code's blocks, its own.
void made_model(const Cell* function, const Cell* body) {
  Cell root = function::root_of(function);
  *function::more(function, function::MORE_SOURCE) = root;
  if (root.is(T_FUNCTION)) *function::more(&root, function::MORE_SOURCE) = *body;
}

// --- a body made into a function again -----------------------------------------------------

// func (function, does, has, make function!) binds the body it is given in place,
// to the function it makes: a body made into functions again and again (a func in
// a loop, a function that makes functions from one block of its own) is one block,
// its words moved to each new function's context in turn. The code made for the
// function it was bound to holds for the next one when both have the same spec and
// the binding changes nothing but the words bound to the first one's context
// (context::move_bound_words): the code keeps its blocks' entries through the
// binding and follows it, as it follows a collection's moves of nodes, but only in
// those words and the context (a function value it holds, such as the callee of a
// recursive call, stays the function it was). The function made before then runs
// on the general path (its body's words are bound to another context there too),
// and a call that kept the code for it looks again (callees_changed). What must
// survive for the code is listed again at its next collection (Body::named).

// Whether two functions were made from specs of the same cells (func's is one
// block; function, has and does make a copy at each make, whose words the make
// may bind), words compared by their type and spelling.
bool same_spec(const Cell* a, const Cell* b) {
  if (a->w2 == b->w2) return true;
  const SeriesBuffer& x = std::as_const(*memory::buffer_of(a->w2));
  const SeriesBuffer& y = std::as_const(*memory::buffer_of(b->w2));
  if (x.cell_count() != y.cell_count()) return false;
  for (uint32_t i = 0; i < x.cell_count(); i++) {
    const Cell& c = x.cells()[i];
    const Cell& d = y.cells()[i];
    bool alike = word_cell::is_word(&c) ? c.header == d.header && c.w2 == d.w2
                                         : std::memcmp(&c, &d, sizeof(Cell)) == 0;
    if (!alike) return false;
  }
  return true;
}

// The good code of a function body that the make of a function from the same body
// (its context `to`) may keep; null when none.
Body* code_to_keep(const Cell* body, NodeRef to) {
  NodeRef from = 0;
  Body* b = code_named(std::as_const(*memory::buffer_of(series_cell::node(body))).link, &from);
  if (!b || b->block || b->relative || !b->valid || b->running > 0 || from != b->context ||
      !own_code(b, *body))
    return nullptr;
  const Cell* made_for = context::read_record(from) + 1;
  const Cell* made = context::read_record(to) + 1;
  return made_for->is(T_FUNCTION) && made->is(T_FUNCTION) && same_spec(made_for, made) ? b
                                                                                        : nullptr;
}

// What of a code names the context `from` (its function's, or the object a block's
// code was made for), listed once per context (Body::context_words): the copies of
// words bound to it, and the nodes naming it (a function code's own context, its
// instructions' frames', an object's path test).
[[gnu::noinline]] void list_context_cells(Body* b, NodeRef from) {
  b->context_listed = true;
  b->context_words.clear();
  b->context_nodes.clear();
  b->for_each_cell([&](Cell& c) {
    bool bound = c.type() >= T_WORD && c.type() <= T_REFINEMENT;   // what binding moves
    if (bound && c.w1 == from) b->context_words.push_back(&c);
  });
  if (b->context == from) b->context_nodes.push_back(&b->context);
  for (Instr& i : b->code)
    if (i.frame_context == from) b->context_nodes.push_back(&i.frame_context);
  b->links_kept.resize(b->blocks.size());
}

// Whether the list holds what names `from` now: the listed cells move together (a
// move, a collection's renumbering), so the first says which context they name.
bool listed_for(const Body* b, NodeRef from) {
  if (!b->context_listed) return false;
  if (!b->context_words.empty()) return b->context_words[0]->w1 == from;
  return !b->context_nodes.empty() && *b->context_nodes[0] == from;
}

// The code follows its block from the context `from` to `to`. A block's code was
// made for the slots of `from`: its guards find them in `to` before it runs.
[[gnu::always_inline]] inline void move_code(Body* b, NodeRef from, NodeRef to) {
  for (Cell* c : b->context_words) c->w1 = to;
  for (NodeRef* node : b->context_nodes) *node = to;
  for (Cell& c : b->history.words)
    if (word_cell::context(&c) == from) c.w1 = to;
  b->named.clear();
  if (b->block) {
    // The guards of the moved words find their slots in `to` now; one that fails,
    // or a version moved since the last run, leaves the whole check to the run.
    if (b->version == binding::version() && guards_hold(b, to) >= 0)
      b->version = binding::version() - 1;
    counts.specs_kept++;
  } else {
    callees_changed++;
    counts.rebound++;
  }
}

SeriesBuffer* block_buffer(const Body* b, size_t k) {
  return memory::buffer_of(series_cell::node(&b->blocks[k]));
}

// Another word than the moved ones changed: the links go as the binding's writes
// would have dropped them (the last one may free the code).
[[gnu::noinline]] void drop_kept_links(Body* b) {
  std::vector<SeriesBuffer*> buffers;
  for (size_t k = 0; k < b->blocks.size(); k++) buffers.push_back(block_buffer(b, k));
  for (SeriesBuffer* buffer : buffers) memory::drop_link(buffer);
}

// Verify mode stands an entry without a form (its copy of the cells, eval.cpp's
// verify_forms) where plain mode has "ran once". The binding would drop it, and with
// it that the body ran, so a body made into functions again, each run once, would
// never be compiled in verify mode and no code would be kept for it there: the link
// goes back to ran once, which the binding keeps (function.cpp's bind_body).
void ran_once_for_verify(const Cell* body) {
  SeriesBuffer* buffer = memory::buffer_of(series_cell::node(body));
  uint32_t link = std::as_const(*buffer).link;
  if (link < LINK_FIRST_ID || link >= LINK_GENERAL || prepared::form_of(link)) return;
  memory::drop_link(buffer);
  buffer->link = LINK_RAN_ONCE;   // only the link word changes
}

// Binds `body` (its code b, made for `from`) to `to`, the code kept through the
// binding and moved with it when the binding moved only words bound to `from`.
// Answers whether it moved. (A function's code is always listed for its context.)
[[gnu::always_inline]] inline bool move_with_binding(Body* b, const Cell* body, NodeRef from,
                                                     NodeRef to, uint64_t mask, bool self) {
  if (b->block ? !listed_for(b, from) : !b->context_listed) list_context_cells(b, from);
  // The blocks' links are kept through the binding; the old buffers among them are
  // remembered, as the barrier the binding's writes then do not pass would.
  size_t blocks = b->blocks.size();
  for (size_t k = 0; k < blocks; k++) {
    SeriesBuffer* buffer = block_buffer(b, k);
    b->links_kept[k] = std::exchange(buffer->link, LINK_NONE);
    memory::note_replaced(buffer);
  }
  bool moved_only = context::move_bound_words(body, from, to, mask, self);   // allocates nothing
  for (size_t k = blocks; k-- > 0;) {   // a block inlined twice gets its link last
    SeriesBuffer* buffer = block_buffer(b, k);
    buffer->link = b->links_kept[k];
    if (prepared::verify) prepared::rewritten(buffer);
  }
  if (moved_only) move_code(b, from, to);
  else drop_kept_links(b);
  return moved_only;
}

bool keep_code_for(const Cell* body, NodeRef to, uint64_t mask) {
  if (!compiling) return false;
  Body* b = code_to_keep(body, to);
  if (!b) {
    if (prepared::verify) ran_once_for_verify(body);
    return false;
  }
  move_with_binding(b, body, b->context, to, mask, false);
  return true;
}

// --- an object's spec made into objects again ------------------------------------------

// `make proto spec` binds the spec block in place to the new object and runs it once:
// a spec made into objects again and again (a make in a loop) is one block, its words
// moved to each new object in turn. The code made for the object made last from it
// holds for the new one when both have the same words in the same order and the
// binding changes nothing but the words bound to the last one (and `self`, which
// names it): the code follows, as a function's body's does, and its guards find the
// new object's slots before it runs. Any other binding drops the code as the
// binding's writes would.

// The object a spec's code was made for: the context of the first word of the
// spec's own cells bound to an object (what its set-words name); 0 for none. A
// wrong guess, or an object of other words than `to`'s, only costs the code: the
// binding then changes a word not bound to it, which drops the code.
NodeRef spec_object(const Cell* spec, NodeRef to) {
  const SeriesBuffer& cells = std::as_const(*memory::buffer_of(series_cell::node(spec)));
  for (uint32_t i = uint32_t(series_cell::head(spec)); i < cells.cell_count(); i++) {
    const Cell& c = cells.cells()[i];
    uint8_t t = c.type();
    if (t < T_WORD || t > T_REFINEMENT || int32_t(c.w3) < 0) continue;
    NodeRef ctx = word_cell::context(&c);
    if (ctx == to || ctx == context::global || !ctx) continue;
    if (context::kind_in(context::read_record(ctx)) == context::OBJECT) return ctx;
  }
  return 0;
}

// The good code of a spec block that the make of an object (its context `to`) may
// keep, and the object it was made for; null when none.
Body* spec_code_to_keep(const Cell* spec, NodeRef to, NodeRef* from) {
  Body* b = code_named(std::as_const(*memory::buffer_of(series_cell::node(spec))).link);
  if (!b || !b->block || b->loop || b->relative || !b->valid || b->running > 0 ||
      !own_code(b, *spec))
    return nullptr;
  *from = spec_object(spec, to);
  return *from ? b : nullptr;
}

bool keep_spec_code_for(const Cell* spec, NodeRef to) {
  if (!compiling) return false;
  NodeRef from = 0;
  Body* b = spec_code_to_keep(spec, to, &from);
  if (!b) {
    if (prepared::verify) ran_once_for_verify(spec);
    return false;
  }
  // A spec whose binding changes more than the last object's words (a word of the
  // function around it named as a field, objects of other words made from it in
  // turn) would be compiled again at every other make: the general path keeps it
  // (bind_spec in object.cpp keeps that mark).
  if (!move_with_binding(b, spec, from, to, 0, true))
    leave_general(memory::buffer_of(series_cell::node(spec)));
  return true;
}

// The code a function's body runs with (function null: a block's code), made now
// when it is due; null when the general path runs it this time. `found` is the code
// its link names (for a function, for `found_context`), stale or of another kind.
[[gnu::noinline]] Body* prepare(const Cell* function, const Cell* block, Body* found,
                                NodeRef found_context = 0, bool condition = false) {
  SeriesBuffer* buffer = memory::buffer_of(series_cell::node(block));
  uint32_t link = std::as_const(*buffer).link;
  if (link == LINK_CONTEXT_VALUES || link == LINK_GENERAL || !compiling) return nullptr;
  bool copy = function && function::is_copied_method(function);
  if (copy) {
    if (!light_base) make_light_stack();
    if (Body* shared = attach_to_shared(function, found, found_context)) return shared;
  }
  if (nothing_derived(link)) {
    buffer->link = LINK_RAN_ONCE;   // only the link word changes
    return nullptr;
  }
  if (found) {
    if (found->block != !function || (found->loop && found->valid)) return nullptr;
    bool own = function ? found_context == function::context_of(function) &&
                              found->head == series_cell::head(block)
                        : own_code(found, *block);
    if (own && still_good(found)) return found;
    // A code that inlined the block in one of its own (a branch, a while's body) and
    // still holds it: the general path runs the block when that code hands it over.
    if (!own && found->valid) return nullptr;
  }
  if (!light_base) make_light_stack();
  const History* history = history_of(found);
  // A copy whose root shares no good code makes the code its copies share; one that
  // does not match that code gets a code of its own.
  Cell root = copy ? function::root_of(function) : values::none;
  bool model = copy && root.is(T_FUNCTION) && !shares_none(&root) && !shared_code(&root);
  NodeRef own = model ? object::context_of(function::read_more(function, function::MORE_METHOD)) : 0;
  Body* made = function ? compile(function, block, history, own)
                        : compile_block(block, condition, history);
  if (!made && model) {
    // No relative code for this body: its copies are compiled each apart.
    *function::more(&root, function::MORE_SOURCE) = values::false_value;
    model = false;
    made = compile(function, block, history, 0);
  }
  counted(made);
  if (!made) {
    leave_general(buffer);
    return nullptr;
  }
  if (model) made_model(function, block);
  return made;
}

}  // namespace

void init() {
  prepared::init(prepared::Forms{entry_freed, true});
  collector::keep(mark_running);
  collector::add_sweeper(sweep_codes);
  collector::on_move(follow_moves);
  function::rebind_keeping = keep_code_for;
  object::rebind_spec_keeping = keep_spec_code_for;
  light_top = light_base;
  static bool counting = false;
  if (!counting && std::getenv("ZOL_FLAT_STATS")) std::atexit(print_counts);
  counting = true;
}

const Counts& codes_counted() { return counts; }

void compile_warm_code(bool on) { compiling = on; }
bool compiles_warm_code() { return compiling; }

namespace {

// The code a function's body runs as: the one its link names, made (or checked
// again) when that one is not good for this function now; null when the general
// path runs the body.
[[gnu::always_inline]] inline Body* code_of_body(const Cell* function, const Cell* body) {
  NodeRef context = 0;
  Body* b = code_named(memory::buffer_of(series_cell::node(body))->link, &context);
  if (!b || b->version != binding::version() || context != function::context_of(function) ||
      b->head != series_cell::head(body) || b->block) [[unlikely]]
    b = prepare(function, body, b, context);
  return b;
}

[[gnu::always_inline]] inline bool run_function_code(Body* b, const Cell* function, Cell* base) {
  if (!may_enter(b, base)) [[unlikely]] return false;
  run(b, base, stack::arguments, function);
  return true;
}

}  // namespace

bool run_body(const Cell* function, const Cell* body, Cell* base) {
  if (exits::leaving()) return false;
  Body* b = code_of_body(function, body);
  return b && run_function_code(b, function, base);
}

// A kept code is this function's own while no code was freed (a freed one's memory
// may hold another since) and good while the version has not moved (a dropped code
// has version 0); a collection frees every code not running, so one between two
// calls sends the next to look again, as the code's own calls do.
bool run_body_held(const Cell* function, const Cell* body, Cell* base, CallMemo* memo) {
  if (exits::leaving()) return false;
  auto* b = static_cast<Body*>(memo->code);
  if (!b || memo->stamp != codes_freed || b->version != binding::version()) [[unlikely]] {
    b = code_of_body(function, body);
    if (!b) return false;
    memo->code = b;
    memo->stamp = codes_freed;
  }
  return run_function_code(b, function, base);
}

// The frame a block's code reads its locals in: its context's running frame (null
// when that context runs no function now), or none.
[[gnu::always_inline]] inline bool frame_of(const Body* b, Cell** frame) {
  *frame = nullptr;
  if (!b->context) return true;
  uint32_t values = context::values_in(context::read_record(b->context));
  if (!values) return false;
  *frame = stack::cell_of(values);
  return true;
}

bool run_held(const Held& held, Cell* first) {
  auto* b = static_cast<Body*>(held.code);
  if (!b || held.stamp != codes_freed || b->version != binding::version() || exits::leaving())
    return false;
  stack::top = first;
  run(b, first, held.frame);
  return true;
}

bool run_block(const Cell& block, Cell* first, bool condition, Held* held) {
  if (exits::leaving()) return false;
  SeriesBuffer* buffer = memory::buffer_of(series_cell::node(&block));
  uint32_t link = std::as_const(*buffer).link;
  Body* b = code_named(link);
  if (!b || b->version != binding::version() || !b->block || b->loop || !own_code(b, block))
      [[unlikely]] {
    // A block met for the first time, one the general path keeps, or while nothing
    // is compiled: a test or two.
    if (!compiling || link == LINK_GENERAL) return false;
    if (nothing_derived(link)) {
      buffer->link = LINK_RAN_ONCE;   // only the link word changes
      return false;
    }
    b = prepare(nullptr, &block, b, 0, condition);
    if (!b) return false;
  }
  Cell* frame;
  if (!frame_of(b, &frame) || !may_enter(b, first)) return false;
  *held = Held{b, codes_freed, frame};
  stack::top = first;
  run(b, first, frame);
  return true;
}

LoopRun run_while(Cell* first, bool make) {
  // Nothing is compiled, or a trace or the general path is on: the native's steps.
  if (!compiling || exits::leaving()) return LoopRun::NEVER;
  const Cell& condition = first[-2];
  const Cell& body = first[-1];
  if (!condition.is(T_BLOCK) || !body.is(T_BLOCK)) return LoopRun::NEVER;
  SeriesBuffer* buffer = memory::buffer_of(series_cell::node(&condition));
  Body* b = code_named(std::as_const(*buffer).link);
  bool same = b && b->loop && b->head == series_cell::head(&condition) &&
              series_cell::node(&b->blocks[1]) == series_cell::node(&body) &&
              series_cell::head(&b->blocks[1]) == series_cell::head(&body);
  if ((!same || b->version != binding::version()) && !(same && still_good(b))) [[unlikely]] {
    if (!make) return LoopRun::NOT_NOW;
    if (!light_base) make_light_stack();
    b = counted(compile_loop(&condition, &body, history_of(same ? b : nullptr)));
    if (!b) return LoopRun::NEVER;
  }
  Cell* frame;
  if (!frame_of(b, &frame)) return LoopRun::NEVER;
  if (!may_enter(b, first)) return LoopRun::NOT_NOW;
  Keep<Near> outer{loop_outside};
  loop_outside = near_now;
  stack::top = first;
  run(b, first, frame);
  return LoopRun::RAN;
}

// The marker names the innermost light frame: while the code near errors is a
// run's marker, no run inside it is under way (a run's end gives the code near
// errors back), so the innermost frame is that run's.
Cell near_of(Near) {
  const LightFrame* f = light_top - 1;
  const Site& site = f->body->sites[f->ip->site];
  NearPlace place = near_place(*f->body, site.block, site.expression);
  Cell at = block_in(f, place.block);
  series_cell::set_head(&at, place.expression);
  return at;
}

int32_t position_of(Near) {
  const LightFrame* f = light_top - 1;
  const Site& site = f->body->sites[f->ip->site];
  return near_place(*f->body, site.block, site.expression).expression;
}

}  // namespace zol::interpreter::flat
