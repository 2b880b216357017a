// The old region (runtime/memory/memory.h): the heap start-up made, marked once and
// kept marked across cycles, so that a cycle's fixed cost no longer grows with the
// library.
//
// Start-up's end makes it (make_old_region): its heap is all live (a cycle right
// after it frees next to nothing), so instead of marking it, each buffer in use is
// flagged old and marked there, in one walk of the buffers' headers, which counts
// in start-up; from then on every store into it passes the barrier that remembers
// it. (Making it at the first cycle cost that cycle a full marking and a walk of
// every cell of the region: about 15 M instructions, paid by any program that
// crossed one cycle.) What start-up left dead stays with the region, as an old
// buffer that dies later does. The external references listed are those in use at
// start-up's end: start-up's cells are what holds them.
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
size_t region_bytes = 0;   // the bytes of the buffers flagged old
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
// without that test, and is remembered at once. A buffer in use that no node names
// as its own is no series (an expansion left it): it stays out.
void promote(SeriesBuffer* b) {
  if (!(b->flags & FLAG_FIXED) && !memory::holds_its_node(b)) return;
  b->flags = (b->flags & ~(FLAG_NODE_PINNED | FLAG_PINNED | FLAG_REMEMBERED)) | FLAG_OLD | FLAG_MARK;
  if (b->flags & FLAG_FIXED) return;
  region_bytes += BUFFER_OVERHEAD + b->size;
  if (b->flags & FLAG_TABLE_RECORD) listed(old_tables, b->node);
  if (b->unit() != sizeof(Cell)) return;
  if (b->link == LINK_NONE) b->link = LINK_OLD;
  else if (b->link == LINK_CONTEXT_VALUES) memory::remember(b);
}

}  // namespace

void make_old_region() {
  memory::forget_remembered();
  old_tables.clear();
  old_extrefs.clear();
  tables_lost = false;
  region_bytes = 0;
  for_each_buffer(promote);
  extref::for_each_index([](int32_t x) { listed(old_extrefs, x); });
  memory::forget_holes();   // nothing made from now on lies among the region's buffers
  memory::root.old_bytes = region_bytes;
  made = true;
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
