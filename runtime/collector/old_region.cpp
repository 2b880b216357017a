// The old region (runtime/memory/memory.h): the heap start-up made, marked once and
// kept marked across cycles, so that a cycle's fixed cost no longer grows with the
// library.
//
// Start-up's end only notes where its heap ends (make_old_region: each frame's
// top, and its big series), at the cost of a few words: the first cycle after it
// makes the region, before it marks anything (make_pending_region). Start-up's heap
// is all live (a cycle right after it frees next to nothing), so that cycle does not
// mark it: one walk of the headers below each frame's noted end flags every buffer
// in use there old and marked, and one walk of the cells of those that hold cells
// remembers each one that names a series made since start-up (stored between its
// end and this cycle: the barrier did not watch it then) and lists the external
// references they hold. The cycle then marks as every later one does. (Marking the
// whole heap in that cycle and walking the region's cells at its end cost about 15
// M instructions, paid by every program that crossed one cycle; flagging the
// buffers at start-up's end instead costs start-up 2%.) What start-up left dead
// stays with the region, as an old buffer that dies later does: nodes are freed only
// by cycles, so it names nothing but start-up's nodes. A program that never collects
// never pays for any of it.
//
// Marking stops at an old buffer, so each later cycle marks instead what the region
// may name that is not old: the buffers of the remembered nodes with their cells
// (the memory manager lists every old buffer written or replaced since), the parts
// of the region's hash tables (their records are raw words no barrier watches), and
// the external references its cells held when it was made (one stored since went
// through the barrier). Without memory to list a node, a table or a reference the
// lists are lost, and every cycle from then on walks the cells of the whole region,
// as before it existed.
//
// Verify mode (memory::verify_links) checks the promise at every cycle: each
// reference of an old buffer of cells that is not remembered names something the
// cycle marked; a store that missed the barrier aborts there, naming the nodes,
// instead of leaving a freed series behind.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "runtime/collector/collector.h"
#include "runtime/collector/collector_internal.h"
#include "runtime/memory/extref.h"
#include "runtime/memory/memory.h"

namespace zol::collector {
namespace {

std::vector<NodeRef> old_tables;      // the records of the region's hash tables
std::vector<int32_t> old_extrefs;     // the external references its cells held when made
// Where start-up's heap ended, noted by make_old_region for the cycle that makes
// the region: each frame with its top then, and the big series.
struct FrameEnd {
  SeriesFrame* frame;
  uint8_t* top;
};
std::vector<FrameEnd> frame_ends;
std::vector<BigSeries*> start_bigs;
bool pending = false;   // make_old_region noted the ends: the next cycle makes the region
bool made = false;
bool tables_lost = false;   // no memory to list a table or a reference

// Calls fn for every buffer in use, in the frames and among the big series.
template <class Fn>
void for_each_buffer(Fn fn) {
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next)
    for (uint8_t* p = f->data(); p < f->top;) {
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      p += BUFFER_OVERHEAD + b->size;
      if (b->flags & FLAG_IN_USE) fn(b);
    }
  for (BigSeries* big = memory::root.big_head; big; big = big->next)
    if (big->buffer()->flags & FLAG_IN_USE) fn(big->buffer());
}

// A buffer of the region whose cells the collector reads: fixed areas are the
// stacks, whose live cells their own roots give.
bool old_cells(const SeriesBuffer* b) {
  return (b->flags & (FLAG_OLD | FLAG_FIXED)) == FLAG_OLD && b->unit() == sizeof(Cell);
}

const Cell* first_cell(const SeriesBuffer* b) {
  return reinterpret_cast<const Cell*>(std::as_const(*b).data() + b->offset);
}
const Cell* end_cell(const SeriesBuffer* b) {
  return reinterpret_cast<const Cell*>(std::as_const(*b).data() + std::min(b->tail, b->size));
}

template <class T>
void listed(std::vector<T>& list, T item) {
  try {
    list.push_back(item);
  } catch (const std::bad_alloc&) {
    tables_lost = true;
  }
}

bool lost() { return tables_lost || memory::remembered().lost; }

void mark_remembered(NodeRef node) {
  if (!memory::is_live_node(node)) return;
  detail::mark_ref(node, true);   // pinned: the list holds the ref; a young buffer is walked
  SeriesBuffer* b = memory::buffer_of(node);
  if (old_cells(b)) detail::walk_cells(b);
}

[[noreturn]] void missed_store(const SeriesBuffer* b, uint32_t word) {
  std::fprintf(stderr,
               "old region: node %u was written without the barrier: it names node %u, "
               "which no cycle marks\n",
               b->node, word);
  std::abort();
}

bool marked(uint32_t word) {
  return memory::is_live_node(word) && (memory::buffer_of(word)->flags & FLAG_MARK);
}

// A buffer of cells with nothing derived from it takes LINK_OLD, so that its first
// writer's barrier remembers it; one armed for the binding version is written
// without that test, and is remembered at once. A buffer of cells in use that no
// node names as its own is left to the cycle (verify mode reads the cells of every
// old buffer). Kept short: it runs on each buffer start-up made. Answers whether
// the buffer holds its node (the walk's bitmap notes the nodes of those flagged).
inline bool promote(SeriesBuffer* b, uint32_t flags) {
  constexpr uint32_t CLEARED = FLAG_NODE_PINNED | FLAG_PINNED | FLAG_REMEMBERED;
  bool cells = (flags & FLAG_UNIT_MASK) == sizeof(Cell);
  bool holds = memory::holds_its_node(b);
  if (cells && !holds) return false;
  b->flags = (flags & ~CLEARED) | FLAG_OLD | FLAG_MARK;
  if (flags & (FLAG_FIXED | FLAG_TABLE_RECORD)) [[unlikely]] {
    if (flags & FLAG_FIXED) return holds;
    listed(old_tables, b->node);
  }
  if (!cells) return holds;
  if (b->link == LINK_NONE) b->link = LINK_OLD;
  else if (b->link == LINK_CONTEXT_VALUES) memory::remember(b);
  return holds;
}

// Calls fn for every buffer in use below start-up's end: in each frame below its
// noted top, and start-up's big series still held.
template <class Fn>
void for_each_start_up_buffer(Fn fn) {
  for (const FrameEnd& e : frame_ends)
    for (uint8_t* p = e.frame->data(); p < e.top;) {
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      p += BUFFER_OVERHEAD + b->size;
      if (b->flags & FLAG_IN_USE) fn(b);
    }
  for (BigSeries* big = memory::root.big_head; big; big = big->next)
    if ((big->buffer()->flags & FLAG_IN_USE) && std::count(start_bigs.begin(), start_bigs.end(), big))
      fn(big->buffer());
}

// The nodes the region's buffers hold, one bit each from the lowest: the walk below
// asks of every reference whether it names a young series, and most name an old
// one; the bit answers that without reading the node's slot and its buffer's
// header, which lie all over the region. Filled by make_pending_region as it flags
// the buffers, dropped once the walk is done.
class OldNodes {
 public:
  // Room for every node of the node frames there are now; none when memory is
  // short, and then every question goes to the node's slot.
  void open() {
    uint32_t low = ~0u, high = 0;
    for (NodeFrame* f = memory::root.node_head; f; f = f->next) {
      low = std::min(low, f->number);
      high = std::max(high, f->number);
    }
    if (low > high) return;
    low_ = low << NODE_FRAME_SHIFT;
    try {
      bits_.assign(size_t(high - low + 1) * (NODE_FRAME_STRIDE / 64), 0);
    } catch (const std::bad_alloc&) {
      bits_.clear();
    }
  }
  void note(NodeRef node) {
    uint32_t at = node - low_;
    if (at / 64 < bits_.size()) bits_[at / 64] |= uint64_t(1) << (at % 64);
  }
  bool holds(uint32_t word) const {
    uint32_t at = word - low_;   // a word below low_ wraps past the end
    return at / 64 < bits_.size() && (bits_[at / 64] >> (at % 64)) & 1;
  }
  void close() { std::vector<uint64_t>().swap(bits_); }

 private:
  std::vector<uint64_t> bits_;
  uint32_t low_ = 0;
};
OldNodes old_nodes;

// Whether a word names a live series made since start-up: the bit answers for most
// words inline, and the node's slot for the rest.
[[gnu::noinline]] bool names_new_series(uint32_t word) {
  return memory::is_live_node(word) && !(memory::buffer_of(word)->flags & FLAG_OLD);
}
inline bool young(uint32_t word) {
  return word && !old_nodes.holds(word) && names_new_series(word);
}

// For each datatype whose references lie in fixed words (the header changes
// nothing), those words naming a node or table: bit 0 for w1, 1 for w2, 2 for w3.
// 0 for a type with none, or whose layout depends on its header or that holds an
// external reference: those go through for_each_reference.
constexpr std::array<uint8_t, 256> make_fixed_words() {
  std::array<uint8_t, 256> t{};
  for (size_t i = 0; i < t.size(); i++) {
    const detail::Layout& l = detail::LAYOUTS[i];
    if (detail::layout_read_from_header(i) || l.w1 == detail::Follow::EXTREF ||
        l.w2 == detail::Follow::EXTREF || l.w3 == detail::Follow::EXTREF)
      continue;
    t[i] = uint8_t((l.w1 != detail::Follow::NONE) | (l.w2 != detail::Follow::NONE) << 1 |
                   (l.w3 != detail::Follow::NONE) << 2);
  }
  return t;
}
constexpr std::array<uint8_t, 256> FIXED_WORDS = make_fixed_words();

bool names_young(const Cell* c, uint8_t words) {
  return ((words & 1) && young(c->w1)) || ((words & 2) && young(c->w2)) ||
         ((words & 4) && young(c->w3));
}

// The walk of the region's cells once it is flagged: a buffer that names a series
// made since start-up is remembered, and the external references are listed. It
// reads every cell start-up left (some 60,000 on an empty script), paid by the
// first cycle of every program that has one: the cells of the common types are
// read through FIXED_WORDS, the rest as marking reads them.
void remember_what_names_young(SeriesBuffer* b) {
  if (!old_cells(b) || (b->flags & FLAG_REMEMBERED)) return;
  bool found = false;
  const uint32_t flags = b->flags;
  for (const Cell *c = first_cell(b), *end = end_cell(b); c < end; c++) {
    uint8_t type = c->type();
    if (uint8_t words = FIXED_WORDS[type]) {
      found = found || names_young(c, words);
      continue;
    }
    if (!detail::REFERS[type]) continue;
    detail::for_each_reference(c, flags, [&found](uint32_t word, detail::Follow how) {
      if (how == detail::Follow::EXTREF) {
        if (static_cast<int32_t>(word) >= 0) listed(old_extrefs, static_cast<int32_t>(word));
      } else if (!found && young(word)) {
        found = true;
      }
    });
  }
  if (found) memory::remember(b);
}

}  // namespace

void make_old_region() {
  frame_ends.clear();
  start_bigs.clear();
  try {
    for (SeriesFrame* f = memory::root.series_head; f; f = f->next) frame_ends.push_back({f, f->top});
    for (BigSeries* big = memory::root.big_head; big; big = big->next) start_bigs.push_back(big);
  } catch (const std::bad_alloc&) {
    pending = false;   // no region: every cycle marks everything, as before
    return;
  }
  memory::forget_holes();   // nothing made from now on lies below a frame's end
  pending = true;
}

namespace detail {

OldFigures old_figures() {
  OldFigures f;
  for_each_buffer([&f](SeriesBuffer* b) {
    if ((b->flags & (FLAG_OLD | FLAG_FIXED)) == FLAG_OLD) f.bytes += BUFFER_OVERHEAD + b->size;
  });
  memory::Remembered r = memory::remembered();
  for (const NodeRef* n = r.first; n < r.end; n++) {
    f.remembered++;
    if (memory::is_live_node(*n)) f.remembered_bytes += memory::buffer_of(*n)->used_bytes();
  }
  return f;
}

void make_pending_region() {
  if (!pending) return;
  pending = false;
  memory::forget_remembered();
  old_tables.clear();
  old_extrefs.clear();
  tables_lost = false;
  size_t bytes = 0, series = 0;
  old_nodes.open();
  for_each_start_up_buffer([&bytes, &series](SeriesBuffer* b) {
    bool holds = promote(b, b->flags);
    if (!(b->flags & FLAG_OLD)) return;
    if (holds) old_nodes.note(b->node);
    if (b->flags & FLAG_FIXED) return;
    bytes += BUFFER_OVERHEAD + b->size;
    series++;
  });
  for_each_start_up_buffer(remember_what_names_young);
  old_nodes.close();
  frame_ends.clear();
  start_bigs.clear();
  memory::root.old_bytes = bytes;
  memory::root.old_series = series;
  made = true;
}

void mark_old_region() {
  if (!made) return;
  memory::Remembered r = memory::remembered();
  if (lost()) {
    // The whole region walked, its tables' parts and references marked from its cells.
    for_each_buffer([](SeriesBuffer* b) {
      if (old_cells(b)) walk_cells(b);
      if ((b->flags & (FLAG_OLD | FLAG_TABLE_RECORD)) == (FLAG_OLD | FLAG_TABLE_RECORD) && mark_table_parts)
        mark_table_parts(b->node);
    });
  }
  for (const NodeRef* n = r.first; n < r.end; n++) mark_remembered(*n);
  // A record marked anew (one that took another buffer) had its parts marked then.
  for (NodeRef table : old_tables)
    if (memory::is_live_node(table) && !mark_ref(table, true) && mark_table_parts)
      mark_table_parts(table);
  for (int32_t x : old_extrefs) extref::mark(x);
  drain();
}

void check_old_region() {
  if (!made || !memory::verify_links || lost()) return;
  for_each_buffer([](SeriesBuffer* b) {
    if (!old_cells(b) || (b->flags & FLAG_REMEMBERED)) return;
    for (const Cell* c = first_cell(b); c < end_cell(b); c++)
      for_each_reference(c, b->flags, [b](uint32_t word, Follow how) {
        if (how != Follow::EXTREF && word && !marked(word)) missed_store(b, word);
      });
  });
}

}  // namespace detail
}  // namespace zol::collector
