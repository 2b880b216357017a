// The collector's cycle and its marking.
//
// A cycle, in order: scan the native stack (what it finds is marked and stays in
// place), mark the roots and run the marking callbacks, run the sweepers and sweep
// the external references, move nodes out of sparse node frames, compact the series
// frames, free dead big series, and trim the node frames. The stack is scanned
// before anything moves so that the pinned nodes are known when node frames are
// chosen for emptying.
//
// Marking never recurses: a newly marked buffer of cells is queued and the queue is
// drained in a loop, so deeply nested blocks cannot exhaust the native stack.
#include "runtime/collector/collector.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <ctime>
#include <new>
#include <vector>

#include "runtime/base/assert.h"
#include "runtime/base/system.h"
#include "runtime/cell/raise.h"
#include "runtime/collector/collector_internal.h"
#include "runtime/memory/extref.h"
#include "runtime/memory/memory.h"

namespace zol::collector {

int enabled = 0;
uint32_t stress_every = 0;
uint32_t random_every = 0;
void (*mark_hashtable)(NodeRef) = nullptr;
void (*mark_table_parts)(NodeRef) = nullptr;

namespace detail {
bool collecting = false;
uint64_t cycle_count = 0;
}  // namespace detail

namespace {
using detail::collecting;
using detail::cycle_count;
uint32_t stress_offset = 0;   // the test modes (collector.h)
uint64_t random_state = 0;
uint64_t compaction_count = 0;

// The functions of one kind of registration: each at most once, at most N.
template <typename Fn, int N>
struct Registrations {
  Fn fns[N];
  int count = 0;

  void add(Fn fn) {
    if (std::find(fns, fns + count, fn) != fns + count) return;
    if (count == N) fire(err::internal::LIMIT_HIT);
    fns[count++] = fn;
  }
  Fn* begin() { return fns; }
  Fn* end() { return fns + count; }
};
Registrations<MarkFn, 100> callbacks;
Registrations<CellsFn, 8> root_cells;
Registrations<RemapFn, 8> remaps;
Registrations<SweepFn, 16> sweepers;

// Marked buffers whose cells are not walked yet, walked last in first out. A plain
// array grown out of line, so that a push is a compare and a store: the marking
// pushes every buffer of cells it marks.
struct MarkQueue {
  SeriesBuffer** items = nullptr;
  size_t size = 0;
  size_t allocated = 0;
  size_t room = 0;   // what a push may fill without growing: the array, within queue_limit

  bool empty() const { return size == 0; }
  SeriesBuffer* pop() { return items[--size]; }
  bool push(SeriesBuffer* b) {
    if (size < room) [[likely]] {
      items[size++] = b;
      return true;
    }
    return grow_and_push(b);
  }
  // Reads queue_limit again, which the tests of the overflow walk lower between
  // cycles.
  void bound() { room = std::min(allocated, detail::queue_limit); }
  // A cycle never ends in std::bad_alloc: an array that cannot grow answers false.
  [[gnu::noinline]] bool grow_and_push(SeriesBuffer* b) {
    bound();
    if (size >= room) {
      if (size >= detail::queue_limit) return false;
      size_t more = std::max<size_t>(allocated * 2, 1024);
      void* grown = std::realloc(items, more * sizeof(SeriesBuffer*));
      if (!grown) return false;
      items = static_cast<SeriesBuffer**>(grown);
      allocated = more;
      bound();
    }
    items[size++] = b;
    return true;
  }
};
MarkQueue queue;
// The queue could not grow (no memory left): some marked buffers' cells are not
// walked yet, and a walk of every marked buffer will find them.
bool queue_overflowed = false;
}  // namespace
size_t detail::queue_limit = SIZE_MAX;
namespace {
bool draining = false;
std::bitset<MAX_NODE_FRAMES> pinned_frames;   // by node_frame_index

// The slots each node frame had handed out when the cycle began (NodeFrame::
// untouched, by node_frame_index; 0 where no frame is). The marking asks of every
// reference it follows whether it names a live node; memory::is_live_node asks it of
// the frame table (a bitset, the frame's record, its bump index), a dozen
// instructions and a load from another cache line a reference. No node is made
// while a cycle marks, so a copy taken as it begins answers the same with one load.
// A slot fits 16 bits.
static_assert(NODE_FRAME_STRIDE <= UINT16_MAX);
uint16_t handed_out[MAX_NODE_FRAMES];

constexpr size_t FOLLOWED_SLOTS = 256;
NodeRef followed[FOLLOWED_SLOTS];

void note_handed_out_slots() {
  std::fill(std::begin(followed), std::end(followed), 0);
  for (NodeFrame* f = memory::root.node_head; f; f = f->next)
    handed_out[memory::node_frame_index(f)] = static_cast<uint16_t>(f->untouched);
}
// Once marking is over, before nodes move: outside marking the copy is never read.
void forget_handed_out_slots() {
  for (NodeFrame* f = memory::root.node_head; f; f = f->next) handed_out[memory::node_frame_index(f)] = 0;
}

// The buffer of a node the marking follows; nullptr when the ref names no live node
// (a cell of an abandoned buffer found on the native stack may name a freed one).
inline SeriesBuffer* marked_node_buffer(NodeRef ref) {
  ZOL_ASSERT(collecting);
  uint32_t index = memory::node_frame_index(ref);
  if (index >= MAX_NODE_FRAMES || (ref & (NODE_FRAME_STRIDE - 1)) >= handed_out[index]) return nullptr;
  uintptr_t slot = memory::node_base[ref];
  SeriesBuffer* b = slot == 0 || memory::node_is_free_slot(slot) ? nullptr : reinterpret_cast<SeriesBuffer*>(slot);
  ZOL_ASSERT((b != nullptr) == memory::is_live_node(ref));
  return b;
}

void pin_node(NodeRef ref, SeriesBuffer* b) {
  b->flags |= FLAG_NODE_PINNED;
  pinned_frames.set(memory::node_frame_index(ref));
}

[[gnu::noinline]] void mark_table_parts_of(SeriesBuffer* b) {
  if (mark_table_parts) mark_table_parts(b->node);
}

// Marks b; answers whether it was not marked before. A newly marked buffer of cells
// is queued for its cells to be walked.
inline bool mark_and_queue(SeriesBuffer* b) {
  uint32_t flags = b->flags;
  if (flags & FLAG_MARK) return false;
  b->flags = flags | FLAG_MARK;
  if (flags & FLAG_TABLE_RECORD) mark_table_parts_of(b);
  if ((flags & FLAG_UNIT_MASK) == sizeof(Cell) && !queue.push(b)) queue_overflowed = true;
  return true;
}

// Follows a node word: marks its buffer, pinning the node when asked.
template <bool PIN>
inline bool mark_node_word(NodeRef ref) {
  SeriesBuffer* b = marked_node_buffer(ref);
  if (!b) return false;
  if (PIN) pin_node(ref, b);
  return mark_and_queue(b);
}

// The node's buffer, pinned when asked; nullptr when the ref names no live node.
SeriesBuffer* live_buffer(NodeRef ref, bool pin) {
  if (!memory::is_live_node(ref)) return nullptr;
  SeriesBuffer* b = memory::buffer_of(ref);
  if (pin) pin_node(ref, b);
  return b;
}

bool set_mark(SeriesBuffer* b) {
  if (b->flags & FLAG_MARK) return false;
  b->flags |= FLAG_MARK;
  if (b->flags & FLAG_TABLE_RECORD) mark_table_parts_of(b);
  return true;
}

[[gnu::noinline]] void follow_other(uint32_t word, detail::Follow how, bool pin) {
  using detail::Follow;
  if (how == Follow::EXTREF) {
    if (static_cast<int32_t>(word) >= 0) extref::mark(static_cast<int32_t>(word));
  } else if (word && mark_hashtable) {
    if (live_buffer(word, pin)) mark_hashtable(word);
  } else if (word) {   // no hash-table engine: the record is marked as a series
    if (pin) mark_node_word<true>(word); else mark_node_word<false>(word);
  }
}

void mark_root_cells() {
  for (CellsFn cells : root_cells) {
    Cells live = cells();
    detail::mark_cells(live.first, live.end, 0, false);
  }
  detail::drain();
}

void run_callbacks() {
  for (MarkFn callback : callbacks)
    if (callback) {
      callback();
      detail::drain();
    }
}

// ZOL_GC_STATS=1: the collector's figures, printed on standard error when the
// program ends (bench/README.md shows them): the cycles and the time they took, the
// budget, the holes reused, the memory held outside the frames that the budgets
// counted, and the live data after a full cycle run then. ZOL_GC_STATS=2 also prints
// a line at the end of each cycle (cycle_line): what a peak is made of at the cycle
// that reaches it.
uint32_t stats_level = 0;
bool timing = false;
double cycle_seconds = 0;

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void print_figures() {
  uint64_t cycles_run = cycle_count;
  double seconds = cycle_seconds;
  collect();
  memory::LiveData live = memory::live_data();
  detail::OldFigures old = detail::old_figures();
  const memory::Figures& f = memory::figures;
  constexpr double KB = 1024;
  std::fprintf(stderr,
               "collector: %llu cycles (%.3f s); budget %.0f KB (largest %.0f KB); holes reused %llu "
               "(%.0f KB); outside the frames %.0f KB counted, %.0f KB held; old region %.0f KB, "
               "%zu remembered (%.0f KB); live after a full cycle %.0f KB (buffers %.0f KB, node "
               "slots %.0f KB)\n",
               (unsigned long long)cycles_run, seconds, double(memory::root.cycle_budget) / KB,
               double(f.largest_budget) / KB, (unsigned long long)f.holes_reused,
               double(f.hole_bytes_reused) / KB, double(memory::root.outside_counted) / KB,
               double(memory::root.outside_bytes) / KB, double(old.bytes) / KB, old.remembered,
               double(old.remembered_bytes) / KB, double(live.buffers + live.node_slots) / KB,
               double(live.buffers) / KB, double(live.node_slots) / KB);
}

// A figure of /proc/self/status in KB (the resident size and its parts), -1 when
// it cannot be read.
long status_kb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::strtol(line + n + 1, nullptr, 10);
  std::fclose(f);
  return kb;
}

// One cycle's figures at its end, in KB: the resident size, its highest mark so far
// and its anonymous and file-backed parts, the frames and big series with the fixed
// areas among them, what the cycle kept (live), the budget it set, the spare frames
// (series, node slots) and kept mappings, what is held outside the frames and
// malloc's own heap in use.
void cycle_line() {
  const MemoryRoot& r = memory::root;
  constexpr size_t KB = 1024;
  std::fprintf(stderr,
               "cycle %llu: rss %ld (hwm %ld, anon %ld, file %ld) frames %zu fixed %zu live %zu budget "
               "%zu spare %zu+%zu kept %zu outside %zu malloc %zu\n",
               (unsigned long long)cycle_count, status_kb("VmRSS:"), status_kb("VmHWM:"),
               status_kb("RssAnon:"), status_kb("RssFile:"),
               r.total / KB, r.fixed_bytes / KB, r.live_bytes / KB, r.cycle_budget / KB,
               r.spare_bytes / KB, r.spare_node_bytes / KB, r.kept_bytes / KB, r.outside_bytes / KB,
               size_t(mallinfo2().uordblks) / KB);
}

void run_cycle(bool move_all) {
  double started = timing ? now_seconds() : 0;
  collecting = true;
  memory::begin_cycle();
  memory::collection.poison = stress_every != 0;
  pinned_frames.reset();
  note_handed_out_slots();
  queue.bound();
  detail::make_pending_region();
  detail::scan_native_stack();
  detail::drain();
  mark_root_cells();
  run_callbacks();
  detail::mark_old_region();
  detail::check_old_region();
  for (SweepFn sweep : sweepers) sweep();
  extref::sweep();
  detail::pin_frame_ends_found_live();   // once all that survives is marked
  forget_handed_out_slots();
  if (detail::move_nodes(move_all)) compaction_count++;
  size_t live = detail::compact_series_frames(move_all);
  live += memory::sweep_big_series();
  memory::trim_node_frames();
  memory::end_cycle(live);
  cycle_count++;
  memory::binding_version++;   // nodes renumbered, buffers moved: cached slots go
  memory::collection.poison = false;
  collecting = false;
  if (timing) cycle_seconds += now_seconds() - started;
  if (stats_level >= 2) cycle_line();
}

}  // namespace

namespace detail {

bool mark_ref(NodeRef ref, bool pin) { return pin ? mark_node_word<true>(ref) : mark_node_word<false>(ref); }

// Starts loading what marking cells further on will read: the node slot of one,
// and the buffer header of a nearer one (whose slot is loaded by then), so that
// marking a long block waits on several cache misses at once rather than on each
// in turn (a quarter of the marking time of a block of a million strings). Only
// the second word is looked at, where most cells that name a series keep it. The
// slot is read without asking whether it names a live node (the marking asks that
// of the cell when it comes to it): it lies inside the node region, which is
// mapped whole, and a prefetch of whatever address it holds never faults.
inline void prefetch_ahead(const Cell* slot_cell, const Cell* header_cell) {
  if (detail::LAYOUTS[slot_cell->type()].w2 == detail::Follow::NODE &&
      slot_cell->w2 - NODE_REF_BASE < NODE_REF_END - NODE_REF_BASE)
    __builtin_prefetch(memory::node_base + slot_cell->w2);
  if (detail::LAYOUTS[header_cell->type()].w2 == detail::Follow::NODE &&
      memory::in_node_region(header_cell->w2)) {
    uintptr_t slot = memory::node_base[header_cell->w2];
    if (slot && !memory::node_is_free_slot(slot))
      __builtin_prefetch(reinterpret_cast<const void*>(slot));
  }
}

// The node word followed last is not followed again: the words of a body bound to
// one context name it cell after cell, and a node once followed is marked (or
// found dead) for the rest of the cycle. Node word 0 names nothing.
template <bool PIN>
[[gnu::always_inline]] inline void mark_cells_of(const Cell* first, const Cell* end, uint32_t container_flags) {
  constexpr ptrdiff_t SLOT_AHEAD = 16, HEADER_AHEAD = 8;
  NodeRef last = 0;
  for (const Cell* c = first; c < end; c++) {
    if (end - c > SLOT_AHEAD) prefetch_ahead(c + SLOT_AHEAD, c + HEADER_AHEAD);
    for_each_reference(c, container_flags, [&last](uint32_t word, Follow how) {
      if (how != Follow::NODE) {
        follow_other(word, how, PIN);   // extref 0 is an index
      } else if (PIN) {
        if (word != last) {
          last = word;
          mark_node_word<PIN>(word);
        }
      } else {
        NodeRef& seen = followed[word & (FOLLOWED_SLOTS - 1)];
        if (word != seen) {
          seen = word;
          mark_node_word<PIN>(word);
        }
      }
    });
  }
}

// Inline in the drain's loop: a call a buffer cost more than walking the three or
// four cells most buffers of cells hold.
[[gnu::always_inline]] inline void walk_cells_inline(SeriesBuffer* b) {
  uint32_t tail = b->tail <= b->size ? b->tail : b->size;
  const SeriesBuffer& read = *b;   // marking reads: the link stays
  auto* first = reinterpret_cast<const Cell*>(read.data() + b->offset);
  auto* end = reinterpret_cast<const Cell*>(read.data() + tail);
  mark_cells_of<false>(first, end, b->flags);
}

void mark_cells(const Cell* first, const Cell* end, uint32_t container_flags, bool pin) {
  if (pin) mark_cells_of<true>(first, end, container_flags);
  else mark_cells_of<false>(first, end, container_flags);
}

// A buffer held by address keeps its node too: code that holds the buffer may read
// its back-reference and use that ref after the next allocation.
void mark_found_buffer(SeriesBuffer* b, bool pin) {
  if (pin) {
    b->flags |= FLAG_PINNED;
    if (memory::holds_its_node(b)) pin_node(b->node, b);
  }
  mark_and_queue(b);
}

// The slower walk after the queue overflowed: every marked buffer of cells, in
// the frames and among the big series, has its cells walked again; what that
// marks anew is queued as ever (or overflows again, for one more walk).
void walk_marked_again() {
  auto walk_if_marked = [](SeriesBuffer* b) {
    const uint32_t live = FLAG_IN_USE | FLAG_MARK;
    if ((b->flags & live) == live && b->unit() == sizeof(Cell)) walk_cells(b);
  };
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next)
    for (uint8_t* p = f->data(); p < f->top;) {
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      p += BUFFER_OVERHEAD + b->size;
      walk_if_marked(b);
    }
  for (BigSeries* big = memory::root.big_head; big; big = big->next) walk_if_marked(big->buffer());
}

void drain() {
  if (draining) return;
  draining = true;
  for (;;) {
    while (!queue.empty()) walk_cells_inline(queue.pop());
    if (!queue_overflowed) break;
    queue_overflowed = false;
    walk_marked_again();
  }
  draining = false;
}

void walk_cells(SeriesBuffer* b) { walk_cells_inline(b); }

bool frame_pinned(const NodeFrame* f) { return pinned_frames.test(memory::node_frame_index(f)); }

void rewrite_root_cells(ForwardFn forward) {
  for (CellsFn cells : root_cells) {
    Cells live = cells();
    rewrite(live.first, live.end, forward);
  }
  for (RemapFn remap : remaps) remap(forward);
}

}  // namespace detail

uint64_t node_compactions() { return compaction_count; }

namespace {

uint32_t positive_setting(const char* name) {
  const char* text = std::getenv(name);
  long n = text ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 && n <= INT32_MAX ? static_cast<uint32_t>(n) : 0;
}

// splitmix64: a fixed sequence per seed, so that a failing run can be repeated.
uint64_t next_random() {
  uint64_t z = (random_state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

}  // namespace

void init() {
  memory::collection.collect = collect;
  memory::collection.before_allocation = nullptr;   // no test mode yet
  cycle_count = 0;
  compaction_count = 0;
  stress_every = 0;
  random_every = 0;
  memory::collection.stress = false;
  platform::want_huge_pages(true);
  if (positive_setting("ZOL_GC_STRESS_STARTUP")) start_test_modes();
  stats_level = positive_setting("ZOL_GC_STATS");
  timing = stats_level != 0;
  if (timing) system::at_end = print_figures;
}

void start_test_modes() {
  stress_every = positive_setting("ZOL_GC_STRESS");
  memory::collection.stress = stress_every != 0;
  // Stress mode unmaps and moves mappings at every chance, so that a stale pointer
  // faults: with huge pages each fresh mapping would cost a 2 MB clear.
  platform::want_huge_pages(!memory::collection.stress);
  stress_offset = stress_every ? positive_setting("ZOL_GC_STRESS_OFFSET") % stress_every : 0;
  random_every = positive_setting("ZOL_GC_RANDOM");
  random_state = positive_setting("ZOL_GC_SEED");
  // The hook is a call at every allocation: set only when a test mode wants it.
  memory::collection.before_allocation = stress_every || random_every ? before_allocation : nullptr;
}

void before_allocation(uint64_t count) {
  if (stress_every && count % stress_every == stress_offset) collect_moving_all();
  else if (random_every && next_random() % random_every == 0) collect();
}

void collect() {
  if (enabled != 1 || collecting) return;
  detail::run_from_scanned_frame(run_cycle, false);
}

void collect_moving_all() {
  if (enabled != 1 || collecting) return;
  detail::run_from_scanned_frame(run_cycle, true);
}

bool mark_node(NodeRef node) {
  SeriesBuffer* b = live_buffer(node, true);
  return b && set_mark(b);
}

void mark_block(NodeRef node) {
  detail::mark_ref(node, true);
  detail::drain();
}

void mark_context(NodeRef node) { mark_block(node); }

void mark_values(const Cell* first, const Cell* end) {
  detail::mark_cells(first, end, 0, true);
  detail::drain();
}

bool survives(NodeRef node) {
  if (!memory::is_live_node(node)) return false;
  SeriesBuffer* b = memory::buffer_of(node);
  if (!(b->flags & FLAG_MARK)) return false;
  pin_node(node, b);
  return true;
}

namespace {
bool marked(NodeRef node) {
  return memory::is_live_node(node) && (memory::buffer_of(node)->flags & FLAG_MARK);
}
}  // namespace

// A node in use when the cycle began holds its buffer's address until the sweep
// frees it: the slot is read without asking which frame holds it (is_live_node),
// the odd value of a free slot still telling a holder that broke its promise.
bool survives_in_use(NodeRef node) {
  uintptr_t slot = memory::node_base[node];
  return slot && !memory::node_is_free_slot(slot) &&
         (reinterpret_cast<const SeriesBuffer*>(slot)->flags & FLAG_MARK);
}

bool all_survive(const Cell* first, const Cell* end) {
  bool all = true;
  for (const Cell* c = first; c < end && all; c++)
    detail::for_each_reference(c, 0, [&all](uint32_t word, detail::Follow how) {
      if (how == detail::Follow::EXTREF)
        all &= static_cast<int32_t>(word) < 0 || extref::marked(static_cast<int32_t>(word));
      else if (word)   // node word 0 names nothing
        all &= marked(word);
    });
  return all;
}

bool nodes_named(const Cell* first, const Cell* end, std::vector<NodeRef>* out) {
  bool extrefs = false;
  for (const Cell* c = first; c < end; c++)
    detail::for_each_reference(c, 0, [&](uint32_t word, detail::Follow how) {
      if (how == detail::Follow::EXTREF) extrefs = true;
      else if (word) out->push_back(word);
    });
  return extrefs;
}

void rewrite(Cell* first, Cell* end, ForwardFn forward) {
  for (Cell* c = first; c < end; c++)
    detail::for_each_reference(c, 0, [forward](uint32_t& word, detail::Follow how) {
      if (how != detail::Follow::EXTREF && word) word = forward(word);
    });
}

void keep(MarkFn fn) { callbacks.add(fn); }
void keep(CellsFn fn) { root_cells.add(fn); }
void on_move(RemapFn fn) { remaps.add(fn); }
void add_sweeper(SweepFn fn) { sweepers.add(fn); }

void unkeep(MarkFn fn) {
  for (MarkFn& callback : callbacks)
    if (callback == fn) {
      callback = nullptr;
      return;
    }
}

void forget_registrations() {
  callbacks.count = 0;
  root_cells.count = 0;
  remaps.count = 0;
  sweepers.count = 0;
  mark_hashtable = nullptr;
  mark_table_parts = nullptr;
}

}  // namespace zol::collector
