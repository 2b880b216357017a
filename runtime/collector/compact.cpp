// Compaction: moving nodes out of sparse node frames, and sliding live buffers down
// inside the series frames.
//
// Node moves. A node frame whose in-use count has not changed over the last
// NODE_HISTORY_DEPTH + 1 collections, that is less than half full, is not the
// current frame and holds no pinned node is emptied while more than a frame's worth
// of nodes is free elsewhere: each live node is copied into a free node of another
// frame and the buffer's back-reference follows. A forward table per emptied frame
// then rewrites the node words of every live cell (and of the root cells and the
// other holders registered to follow moves); the old nodes are freed and the frame
// is released when the node frames are trimmed.
//
// Series frames. Each frame is walked in address order. Dead buffers leave a gap;
// consecutive live buffers form a run that moves with one memmove, either to the
// top of the previous frame while that frame has at least MIN_MOVE_ROOM bytes free,
// or down to the start of the gap. A pinned buffer never moves: a run ends before
// it, and the gap left in front of it becomes a dead filler header so that the
// frame stays walkable. A frame left empty is released unless it is the highest.
//
// In stress mode every movable node goes to fresh node frames and every movable
// buffer to fresh series frames, so that nothing stays where it was.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "runtime/base/asan.h"
#include "runtime/collector/collector_internal.h"
#include "runtime/base/system.h"

namespace zol::collector::detail {
namespace {

constexpr uint32_t NODE_HISTORY_DEPTH = 5;
constexpr uint32_t SPARSE_FRAME_USE = NODE_FRAME_CAPACITY / 2;
constexpr uint64_t MIN_FREE_NODES_ELSEWHERE = NODE_FRAME_CAPACITY;
// 5% of a default series frame, rounded up.
constexpr size_t MIN_MOVE_ROOM = (DEFAULT_FRAME_SIZE + 19) / 20;
// How far ahead of a walk over a frame's buffers their bytes are loaded. Each
// header names the next one by its size, so the walk waited on a miss a buffer;
// loading at a fixed distance ahead (a prefetch, which never faults, whatever lies
// there) turns it into a stream: in cycles over a million live strings compaction
// went from 28% to 17% of the time.
constexpr size_t WALK_AHEAD = 4096;

// --- node moves -----------------------------------------------------------------------

NodeRef* forward_tables[MAX_NODE_FRAMES];   // per source frame (node_frame_index): new ref by slot, 0 = kept
// Tables are kept between cycles, all zero while unused, and each entry set is
// cleared as its node is freed: the stress mode empties every node frame at every
// collection, and zeroing a fresh table per frame was a fifth of its time.
std::vector<std::unique_ptr<NodeRef[]>> spare_tables;
std::vector<std::unique_ptr<NodeRef[]>> tables_in_use;
constexpr size_t MAX_SPARE_TABLES = 64;
std::vector<NodeFrame*> sources;

// nullptr when there is no memory for one: the frame's nodes then stay.
NodeRef* take_forward_table() {
  try {
    if (spare_tables.empty()) spare_tables.emplace_back(new NodeRef[NODE_FRAME_STRIDE]());
    tables_in_use.push_back(std::move(spare_tables.back()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  spare_tables.pop_back();
  return tables_in_use.back().get();
}

// Adds a frame whose nodes are to move; false when there is no memory to list it.
bool listed_as_source(NodeFrame* f) {
  try {
    sources.push_back(f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void give_back_forward_tables() {
  for (auto& table : tables_in_use)
    if (spare_tables.size() < MAX_SPARE_TABLES) spare_tables.push_back(std::move(table));
  tables_in_use.clear();
}
NodeRef ref_of(const NodeFrame* f, uint32_t slot) { return (f->number << NODE_FRAME_SHIFT) | slot; }

NodeRef forward(NodeRef ref) {
  uint32_t index = memory::node_frame_index(ref);
  if (index >= MAX_NODE_FRAMES || !forward_tables[index]) return ref;
  NodeRef moved = forward_tables[index][ref & (NODE_FRAME_STRIDE - 1)];
  return moved ? moved : ref;
}

// A node that was taken but not yet given a buffer holds 0: its holder expects it
// to stay, so the frame cannot be emptied. Slots from the bump index up were never
// handed out (and may read 0 too).
bool has_unset_node(const NodeFrame* f) {
  const uintptr_t* slots = memory::node_frame_slots(f);
  for (uint32_t i = 0; i < f->untouched; i++)
    if (slots[i] == 0) return true;
  return false;
}

bool stable(const NodeFrame* f) {
  uint32_t mask = (1u << (NODE_HISTORY_DEPTH + 1)) - 1;
  return (f->history & mask) == mask;
}

void choose_sparse_frames() {
  uint64_t free_nodes = 0;
  for (NodeFrame* f = memory::root.node_head; f; f = f->next)
    if (!f->release && f->has_free_node()) free_nodes += f->capacity - f->in_use;
  for (NodeFrame* f = memory::root.node_tail; f && free_nodes > MIN_FREE_NODES_ELSEWHERE; f = f->prev) {
    if (f == memory::root.node_current || f->release || f->spare || f->in_use >= SPARSE_FRAME_USE) continue;
    if (!stable(f) || frame_pinned(f) || has_unset_node(f)) continue;
    if (!listed_as_source(f)) return;
    f->release = 1;
    free_nodes -= std::min<uint64_t>(free_nodes, NODE_FRAME_CAPACITY);
  }
}

// Where moved nodes go: fresh frames in stress mode, else any frame with a free
// node that is not being emptied.
struct Destination {
  bool fresh_frames;
  NodeFrame* frame = nullptr;

  NodeRef take() {
    if (!frame || !frame->has_free_node()) frame = fresh_frames ? nullptr : find();
    if (!frame) frame = memory::try_new_node_frame(NODE_FRAME_CAPACITY);
    return frame ? memory::alloc_node_in(frame) : 0;
  }
  static NodeFrame* find() {
    NodeFrame* f = memory::root.node_current;
    if (f && f->has_free_node() && !f->release) return f;
    for (f = memory::root.node_head; f; f = f->next)
      if (f->has_free_node() && !f->release) return f;
    return nullptr;
  }
};

// Copies every live, unpinned node of the source frames; answers how many moved.
// Without memory for a frame's table or a node to move to, the frame keeps the
// nodes left and is not released.
size_t copy_live_nodes(Destination& to) {
  size_t moved = 0;
  for (NodeFrame* f : sources) {
    NodeRef* table = take_forward_table();
    if (!table) {
      f->release = 0;
      continue;
    }
    forward_tables[memory::node_frame_index(f)] = table;
    uintptr_t* slots = memory::node_frame_slots(f);
    for (uint32_t i = 0; i < f->untouched; i++) {
      uintptr_t v = slots[i];
      if (v == 0 || memory::node_is_free_slot(v)) continue;
      auto* b = reinterpret_cast<SeriesBuffer*>(v);
      if (!(b->flags & FLAG_MARK) || (b->flags & FLAG_NODE_PINNED)) continue;
      NodeRef to_ref = to.take();
      if (!to_ref) {
        f->release = 0;
        break;
      }
      memory::node_slot(to_ref) = v;
      b->node = to_ref;
      table[i] = to_ref;
      moved++;
    }
  }
  return moved;
}

// Rewrites the node words of a live block's cells. A block whose cells changed keeps
// its link where what links name follows the moves (memory::links_follow_moves);
// else it loses it (what was derived from its cells named the old words). An old
// block with nothing derived from it keeps LINK_OLD either way: the same series
// stand in its cells, so it is not written in the sense the old region remembers.
void rewrite_buffer_cells(SeriesBuffer* b) {
  const uint32_t live = FLAG_IN_USE | FLAG_MARK;
  if ((b->flags & live) != live || b->unit() != sizeof(Cell)) return;
  uint32_t tail = b->tail <= b->size ? b->tail : b->size;
  auto* end = reinterpret_cast<Cell*>(b->raw_data() + tail);
  bool changed = false;
  for (Cell* c = reinterpret_cast<Cell*>(b->raw_data() + b->offset); c < end; c++)
    for_each_reference(c, b->flags, [&changed](uint32_t& word, Follow how) {
      if (how == Follow::EXTREF || !word) return;
      NodeRef moved = forward(word);
      if (moved != word) {
        word = moved;
        changed = true;
      }
    });
  if (changed && !memory::links_follow_moves && b->link != LINK_OLD) memory::drop_link(b);
}

void rewrite_all_cells() {
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next) {
    for (uint8_t* p = f->data(); p < f->top;) {
      __builtin_prefetch(p + WALK_AHEAD);
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      p += BUFFER_OVERHEAD + b->size;
      rewrite_buffer_cells(b);
    }
  }
  for (BigSeries* big = memory::root.big_head; big; big = big->next) rewrite_buffer_cells(big->buffer());
  rewrite_root_cells(forward);
}

void free_moved_nodes() {
  for (NodeFrame* f : sources) {
    NodeRef* table = forward_tables[memory::node_frame_index(f)];
    if (!table) continue;
    for (uint32_t i = 0; i < f->untouched; i++)
      if (table[i]) {
        memory::free_node(ref_of(f, i));
        table[i] = 0;
      }
    forward_tables[memory::node_frame_index(f)] = nullptr;
  }
  give_back_forward_tables();
  sources.clear();
}

// --- series frames ----------------------------------------------------------------------

// Where runs go when they leave their frame: the previous frame's top, or in
// stress mode a chain of fresh frames.
struct Below {
  bool fresh_frames;
  SeriesFrame* frame = nullptr;

  size_t room() const { return frame ? memory::frame_room(frame) : 0; }
  // Without memory for a fresh frame, runs slide down in their own frame.
  void open_fresh_frame() {
    frame = memory::try_new_series_frame_of(MAX_FRAME_SIZE, platform::PageFill::AT_ONCE);
    if (!frame) fresh_frames = false;
  }
  uint8_t* take(size_t len) {
    uint8_t* at = frame->top;
    frame->top += len;
    ZOL_UNPOISON(at, len);
    if (!fresh_frames && room() < MIN_MOVE_ROOM) frame = nullptr;
    return at;
  }
};

struct Run {
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
  size_t length() const { return size_t(end - start); }
};

void point_nodes_at(uint8_t* from, size_t len) {
  for (uint8_t* p = from; p < from + len;) {
    auto* b = reinterpret_cast<SeriesBuffer*>(p);
    if (b->node) memory::set_buffer(b->node, b);
    p += BUFFER_OVERHEAD + b->size;
  }
}

struct FrameCompactor {
  SeriesFrame* frame;
  Below& below;
  uint8_t* gap;        // next byte live buffers slide down to
  Run run;
  size_t live = 0;     // bytes of the live buffers met

  void flush() {
    size_t len = run.length();
    if (len == 0) return;
    uint8_t* to;
    if (below.frame && len <= below.room()) {
      to = below.take(len);
    } else {
      to = gap;
      gap += len;
    }
    if (to != run.start) {
      std::memmove(to, run.start, len);
      point_nodes_at(to, len);
    }
    run = Run{};
  }

  void add_live(uint8_t* p, uint8_t* after) {
    size_t len = size_t(after - p);
    if (below.frame && run.length() + len > below.room()) flush();
    if (below.fresh_frames && len > below.room()) below.open_fresh_frame();
    if (!run.start) run.start = p;
    run.end = after;
  }

  // The gap in front of a pinned buffer cannot close: it becomes a dead filler,
  // a hole that allocation takes from until the next cycle.
  void keep_pinned(uint8_t* p, uint8_t* after) {
    flush();
    if (gap < p) memory::add_hole(gap, p);
    gap = after;
  }

  void release_dead(SeriesBuffer* b) {
    flush();
    memory::drop_link(b);
    if ((b->flags & FLAG_IN_USE) && memory::holds_its_node(b))
      memory::free_node_in_use(b->node);
  }

  void run_over_buffers() {
    for (uint8_t* p = frame->data(); p < frame->top;) {
      __builtin_prefetch(p + WALK_AHEAD);
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      uint8_t* after = p + BUFFER_OVERHEAD + b->size;
      uint32_t flags = b->flags;
      if (!(flags & FLAG_MARK)) {
        release_dead(b);
      } else {
        live += size_t(after - p);
        b->flags &= ~memory::bits_cleared_after_cycle(flags);
        if (flags & FLAG_PINNED) keep_pinned(p, after); else add_live(p, after);
      }
      p = after;
    }
    flush();
  }
};

// The least freed frame space that keeps its pages after a cycle. The allocations
// after a cycle refill that space first; had its pages gone back to the system,
// every one would fault in again, and in a loop of short-lived strings those faults
// cost a third of its time. Beyond the bound (FreedPages) the pages go back, so a
// heap that shrank returns what it no longer needs.
constexpr size_t KEPT_FREE_MIN = size_t(8) << 20;

// Frees the pages wholly inside [from, to), space the frame no longer uses; the
// frame fills its pages ahead again from there.
void discard_freed_space(SeriesFrame* f, uint8_t* from, uint8_t* to) {
  uintptr_t low = system::align(reinterpret_cast<uintptr_t>(from), platform::PAGE_SIZE);
  uintptr_t high = reinterpret_cast<uintptr_t>(to) & ~uintptr_t(platform::PAGE_SIZE - 1);
  if (high <= low) return;
  platform::discard_pages(reinterpret_cast<void*>(low), high - low);
  f->filled = std::min(f->filled, reinterpret_cast<uint8_t*>(low));
}

// Decides, frame by frame, whether the space a frame's compaction freed keeps its
// pages: the lowest frames', where allocation looks for room first, do while what
// is kept stays within as much as the frames settled so far hold, at least
// KEPT_FREE_MIN. A frame is settled only once its content is final: the runs of
// the frames above move to its top while it has room, and pages given back there
// first were faulted in again by the moves themselves (16-21 MB at each of the
// last four cycles of bench/recase.sh). The stress mode keeps nothing, so that a
// stale pointer into freed space reads zeros as it always has.
struct FreedPages {
  bool keep_none;
  size_t live = 0, kept = 0;

  // `old_top`: where the frame's top stood before the cycle.
  void settle(SeriesFrame* f, uint8_t* old_top) {
    live += size_t(f->top - f->data());
    if (old_top <= f->top) return;
    size_t bytes = size_t(old_top - f->top);
    size_t bound = keep_none ? 0 : std::max(live, KEPT_FREE_MIN);
    if (kept + bytes <= bound) kept += bytes;
    else discard_freed_space(f, f->top, old_top);
  }
};

// Answers the bytes of the frame's live buffers.
size_t compact_frame(SeriesFrame* f, Below& below) {
  uint8_t* old_top = f->top;
  ZOL_UNPOISON(f->data(), size_t(old_top - f->data()));
  FrameCompactor c{f, below, f->data(), Run{}};
  c.run_over_buffers();
  f->top = c.gap;
  ZOL_POISON(f->top, size_t(old_top - f->top));
  return c.live;
}

SeriesFrame* frame_with_room() {
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next)
    if (size_t(f->end - f->top) >= MIN_REUSABLE_ROOM) return f;
  return memory::root.series_tail;
}

}  // namespace

bool move_nodes(bool all) {
  if (all) {
    for (NodeFrame* f = memory::root.node_head; f; f = f->next)
      if (!listed_as_source(f)) break;
  } else {
    choose_sparse_frames();
  }
  Destination to{all};
  size_t moved = copy_live_nodes(to);
  if (moved) rewrite_all_cells();
  free_moved_nodes();
  return moved > 0;
}

// The frames as they were before the compaction, which may open fresh ones; false
// when there is no memory for the list.
bool list_frames(std::vector<SeriesFrame*>& frames) {
  try {
    for (SeriesFrame* f = memory::root.series_head; f; f = f->next) frames.push_back(f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

size_t compact_series_frames(bool all) {
  memory::forget_holes();   // fillers now, walked as dead space
  static std::vector<SeriesFrame*> frames;
  frames.clear();
  // Without the list no fresh frame may join the walk: the frames are walked as
  // they are linked, each compacted into those below it.
  bool listed = list_frames(frames);
  if (!listed) all = false;
  Below below{all};
  // The last frame kept, which the runs of the frames above may still fill, and
  // where its top stood before the cycle.
  SeriesFrame* kept = nullptr;
  uint8_t* kept_old_top = nullptr;
  FreedPages pages{memory::collection.stress};
  size_t live = 0;
  auto compact = [&](SeriesFrame* f) {
    if (!all) below.frame = kept && size_t(kept->end - kept->top) >= MIN_MOVE_ROOM ? kept : nullptr;
    uint8_t* old_top = f->top;
    live += compact_frame(f, below);
    if (f->top == f->data() && f->next) {
      memory::free_series_frame(f);
      return;
    }
    if (kept) pages.settle(kept, kept_old_top);
    kept = f;
    kept_old_top = old_top;
  };
  if (listed) {
    for (SeriesFrame* f : frames) compact(f);
  } else {
    for (SeriesFrame* f = memory::root.series_head, *next; f; f = next) {
      next = f->next;
      compact(f);
    }
  }
  if (kept) pages.settle(kept, kept_old_top);
  memory::root.series_current = frame_with_room();
  return live;
}

}  // namespace zol::collector::detail
