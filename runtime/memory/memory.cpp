// The memory manager (layout and rules in memory.h).
#include "runtime/memory/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runtime/base/asan.h"
#include "runtime/cell/raise.h"
#include "runtime/base/system.h"

namespace zol::memory {

MemoryRoot root;
Collection collection;
Figures figures;
// The old region's remembered nodes, in the order they were remembered (memory.h).
std::vector<NodeRef> remembered_nodes;
bool remembered_lost = false;
uintptr_t* node_base = nullptr;
uint32_t node_frame_limit = 0;
size_t node_region_bytes = 0;
void (*link_dropped)(uint32_t id) = nullptr;
bool verify_links = false;
bool links_follow_moves = false;
uint64_t binding_version = 1;

// Both indexed by node_frame_index.
NodeFrame* frames_by_number[MAX_NODE_FRAMES];
std::bitset<MAX_NODE_FRAMES> frame_numbers_in_use;

namespace {

uint32_t last_frame_index = 0;   // numbers are handed out round-robin
uint64_t series_allocations = 0;

[[noreturn]] void no_memory() { fire(err::internal::NO_MEMORY); }

// The room: pages mapped and never touched, held so that they can be given back
// the moment memory runs out. A no-memory error travels through frames that
// close, receivers that print it and a session that goes on; under an
// address-space limit (or the page layer's own) each of those needs a little more
// than nothing, and the room is what they get. Once given back (`room_spent`), it
// is taken again only by a cycle's end that finds twice its space free: taken
// from the very space it had just given back, it left the handler nothing (a
// cycle run by the handler's first allocations took it, and the handler's next
// frame raised no-memory again, uncaught).
void* room = nullptr;
size_t room_bytes = 0;
bool room_spent = false;
constexpr size_t FULL_ROOM = size_t(16) << 20;

// What the kept mappings and spare frames may hold together: one cycle's budget,
// the most the memory taken before the next cycle can reuse.
size_t kept_cap() { return root.cycle_budget; }
size_t kept_total() { return root.kept_bytes + root.spare_bytes + root.spare_node_bytes; }
// How far what is kept, with `more` bytes beside it, passes the bound; 0 within it.
size_t kept_excess(size_t more) {
  size_t held = kept_total() + more;
  return held > kept_cap() ? held - kept_cap() : 0;
}

// The C++ allocator's last resort before std::bad_alloc: the room, then the
// mappings and spare frames kept for reuse.
void make_room_for_new() {
  if (release_room()) return;
  if (kept_total()) {
    release_kept_mappings();
    return;
  }
  throw std::bad_alloc();
}

void collect() {
  if (collection.collect && !collection.held) collection.collect();
}

// Runs a cycle when taking `bytes` more would pass the budget (memory.h).
void collect_past_budget(size_t bytes) {
  if (taken_bytes() + bytes > root.cycle_budget) collect();
}

void release_kept_beyond(size_t fresh);

// Counts a series allocation (the stress mode numbers them) and gives the
// collector its chance.
void count_allocation() {
  series_allocations++;
  if (collection.before_allocation && !collection.held) collection.before_allocation(series_allocations);
  if (root.cycle_due) [[unlikely]] collect();
}

uint32_t checked_data_size(int64_t units, uint32_t unit) {
  if (units < 0 || unit == 0) no_memory();
  if (units > int64_t(MAX_DATA_SIZE) / unit) no_memory();
  uint64_t bytes = uint64_t(units) * unit;
  return static_cast<uint32_t>(system::align(bytes, 16));
}

size_t node_frame_bytes(const NodeFrame* f) { return size_t(f->capacity) * sizeof(uintptr_t); }

// Makes the slot pages of the next stretch from f->filled present: one call a
// stretch rather than a fault a page.
void fill_node_slots(NodeFrame* f) {
  uint32_t to = std::min(f->filled + NODE_FILL_SLOTS, f->capacity);
  platform::fill_pages(node_frame_slots(f) + f->filled, size_t(to - f->filled) * sizeof(uintptr_t));
  f->filled = to;
}

// The node frames the room holds back while it is held: nodes for the error's
// receivers once the region is full. Given back, they are held again, as the
// room's pages are, once twice as many are free.
constexpr uint32_t ROOM_NODE_FRAMES = 2;
bool room_held = false;
bool room_nodes_spent = false;
uint32_t node_frames_made = 0;

// Frame numbers are taken round-robin rather than lowest first, so that a NodeRef
// kept past the release of its frame does not soon name a node of a new frame.
// 0 when none is free.
uint32_t next_frame_number() {
  uint32_t held_back = room_held ? ROOM_NODE_FRAMES : 0;
  if (node_frames_made + held_back >= node_frame_limit) return 0;
  for (uint32_t tries = 1; tries <= node_frame_limit; tries++) {
    uint32_t index = (last_frame_index + tries) % node_frame_limit;
    if (!frames_by_number[index]) return FIRST_NODE_FRAME + (last_frame_index = index);
  }
  return 0;
}

// No frame has MIN_REUSABLE_ROOM free: set when a search found none, cleared when
// frames may have gained room (a cycle, a frame made). While it holds, allocations
// served by holes do not search the frames again, one by one.
bool frames_full = false;

void link_series_frame(SeriesFrame* f) {
  // Keep the list in ascending address order.
  SeriesFrame* after = nullptr;
  for (SeriesFrame* p = root.series_head; p && p < f; p = p->next) after = p;
  f->prev = after;
  f->next = after ? after->next : root.series_head;
  if (f->next) f->next->prev = f; else root.series_tail = f;
  if (after) after->next = f; else root.series_head = f;
  frames_full = false;
}

// A frame is written front to back, and what is written there mostly stays until a
// cycle (start-up keeps the library's heap, 2.5 MB; a program that builds a list of
// a million strings keeps them all): a fresh frame's pages are made present a
// stretch ahead of top, one call a stretch instead of a fault a page (two thirds of
// start-up's page faults, half of those of splitting a text into a million words),
// and at most a stretch is present before it is used. A frame made from a kept
// mapping has its pages already.
constexpr size_t FILL_AHEAD = 256 * 1024;

void fill_ahead(SeriesFrame* f) {
  uintptr_t from = uintptr_t(f->filled) & ~uintptr_t(platform::PAGE_SIZE - 1);
  uint8_t* to = size_t(f->end - f->top) > FILL_AHEAD ? f->top + FILL_AHEAD : f->end;
  to = reinterpret_cast<uint8_t*>(system::align(uintptr_t(to), platform::PAGE_SIZE));
  platform::fill_pages(reinterpret_cast<void*>(from), size_t(uintptr_t(to) - from));
  f->filled = to;
}

// --- holes in front of pinned buffers (memory.h) ----------------------------------------

// The holes the last compaction left, in the order it left them; those before
// next_hole are used up. A hole is a dead filler from `at` to `end`; what is
// carved from it is taken from its start, and the rest stays a filler.
struct Hole {
  uint8_t* at;
  uint8_t* end;
};
std::vector<Hole> holes;
size_t next_hole = 0;

size_t hole_room(const Hole& h) { return size_t(h.end - h.at); }
// A hole whose room fell below MIN_HOLE is passed over, as one that small is not
// listed: a few bytes saved would cost a look at every allocation that fits none.
bool listed(const Hole& h) { return hole_room(h) >= MIN_HOLE; }

// Whether `needed` bytes fit a hole: all of it, or leaving a filler's header at
// least (what is left is a multiple of 8, and 8 or 16 bytes hold none).
bool fits_hole(const Hole& h, size_t needed) {
  size_t room = hole_room(h);
  return room == needed || room >= needed + BUFFER_OVERHEAD;
}

uint8_t* carve_hole(Hole& h, uint32_t needed) {
  uint8_t* at = h.at;
  ZOL_UNPOISON(at, needed);
  h.at += needed;
  if (h.at < h.end) write_filler(h.at, h.end);
  figures.holes_reused++;
  figures.hole_bytes_reused += needed;
  return at;
}

// The first listed hole `needed` bytes fit in, or nullptr.
Hole* hole_for(uint32_t needed) {
  while (next_hole < holes.size() && !listed(holes[next_hole])) next_hole++;
  for (size_t i = next_hole; i < holes.size(); i++)
    if (listed(holes[i]) && fits_hole(holes[i], needed)) return &holes[i];
  return nullptr;
}

// Room for `needed` bytes in a hole, or nullptr: the first listed hole it fits.
uint8_t* take_hole(uint32_t needed) {
  Hole* h = hole_for(needed);
  return h ? carve_hole(*h, needed) : nullptr;
}

// The frame whose top takes `needed` bytes now, and makes it the current one.
SeriesFrame* frame_for(SeriesFrame* f) { return root.series_current = f; }

uint8_t* bump(SeriesFrame* f, uint32_t needed) {
  uint8_t* at = f->top;
  ZOL_UNPOISON(at, needed);
  f->top += needed;
  if (f->top > f->filled) fill_ahead(f);
  return at;
}

// Another frame with room, or nullptr. A frame whose room is only a small hole is
// not worth moving to: filling the hole would soon send the next allocation here
// again. It must not stand in for a cycle either, or each new frame would skip the
// cycle while the hole lasts and the heap would grow without one.
SeriesFrame* frame_with_room_for(uint32_t needed) {
  uint32_t wanted = std::max<uint32_t>(needed, MIN_REUSABLE_ROOM);
  if (frames_full && wanted == MIN_REUSABLE_ROOM) return nullptr;
  SeriesFrame* f = find_series_frame(wanted);
  if (!f && wanted == MIN_REUSABLE_ROOM) frames_full = true;
  return f;
}

// Room for `needed` bytes in memory held already: a hole, else another frame with
// room, which becomes the current one; nullptr when there is none.
uint8_t* carve_held(uint32_t needed) {
  if (uint8_t* at = take_hole(needed)) return at;
  if (SeriesFrame* f = frame_with_room_for(needed)) return bump(frame_for(f), needed);
  return nullptr;
}

// Whether the frames and holes being full calls for a cycle rather than a new
// frame. A new frame is taken while it stays within the budget together with the
// memory taken since the last cycle. A budget smaller than a frame never allows
// one, so there a new frame is taken while what was made since the last cycle (the
// room it left, now used up, and the memory taken) is below the budget. Without
// that, a cycle ran whenever the room a cycle left was used up, however small: a
// cache of 2,000 entries (3 MB live, a budget of 1 MB) ran 226 cycles where 25 had
// done with the frames it had grown. The second test for every budget gave one of a
// frame or more one frame less between cycles (a long-lived tree: 20% more cycles).
bool cycle_due_for_frame() {
  size_t taken = taken_bytes();
  if (taken + root.current_frame_size <= root.cycle_budget) return false;
  return root.cycle_budget >= root.current_frame_size || root.room_at_cycle + taken >= root.cycle_budget;
}

// Where `needed` bytes go when the current frame has no room: memory held already,
// and past the budget a cycle first; else a new frame.
[[gnu::noinline]] uint8_t* carve_elsewhere(uint32_t needed) {
  if (uint8_t* at = carve_held(needed)) return at;
  if (cycle_due_for_frame()) {
    collect();
    if (uint8_t* at = carve_held(needed)) return at;
  }
  if (needed >= root.current_frame_size) root.current_frame_size = root.max_frame_size;
  SeriesFrame* f = new_series_frame(needed);
  root.taken_since_cycle += f->size;
  return bump(frame_for(f), needed);
}

// After a cycle the current frame is often full and the room is a hole in front
// of a buffer the stack pins (up to a frame's size, taken by one small request
// after another until the next cycle): the first listed hole is tried here, in
// one step, rather than through the search of every hole, which cost about 60
// instructions more an allocation (a function made in a loop makes three). The
// first listed hole is the one the search would take first, so what is carved
// where is the same. Out of line, as carve_elsewhere is: inlined into
// alloc_series_buffer, it left words in that frame which the stack scan read as
// pins, and a word ladder's peak rose from 14.5 to 16.4 MB.
[[gnu::noinline]] uint8_t* carve_after_frame(uint32_t needed) {
  if (next_hole < holes.size()) {
    Hole& first = holes[next_hole];
    if (listed(first) && fits_hole(first, needed)) return carve_hole(first, needed);
  }
  return carve_elsewhere(needed);
}

inline uint8_t* carve(uint32_t needed) {
  SeriesFrame* f = root.series_current;
  if (f && needed <= frame_room(f)) [[likely]] return bump(f, needed);
  return carve_after_frame(needed);
}


// The abandoned buffer's data may not be read again; its header stays readable for
// the collector's frame walk.
void abandon(SeriesBuffer* b) {
  drop_link(b);   // what was derived from this buffer's cells dies with it
  b->node = 0;
  b->flags &= ~(FLAG_IN_USE | FLAG_OLD | FLAG_REMEMBERED | FLAG_MARK);
  if (b->flags & FLAG_BIG) free_big_series(b);
  else ZOL_POISON(b->data(), b->size);
}

// The data size an expansion asks for (0 doubles it), refused when no buffer can
// have it.
int64_t expansion_size(const SeriesBuffer* buffer, int64_t new_size) {
  if (new_size == 0) new_size = int64_t(buffer->size) * 2;
  if (new_size <= 0 || new_size > int64_t(MAX_DATA_SIZE)) no_memory();
  return new_size;
}

// The flags of a buffer that takes over the series `old` held: its own storage
// bits, the series' other bits.
uint32_t successor_flags(const SeriesBuffer* successor, const SeriesBuffer* old) {
  return (successor->flags & FLAG_STORAGE_BITS & ~FLAG_OWN_BITS) |
         (old->flags & ~FLAG_STORAGE_BITS);
}

// Points the node of `buffer` at a new buffer of `new_size` bytes with the same
// unit and flags; returns the new buffer. The old one is still intact.
SeriesBuffer* replace_buffer(SeriesBuffer*& buffer, int64_t new_size) {
  new_size = expansion_size(buffer, new_size);
  NodeRef node = buffer->node;
  uint32_t unit = buffer->unit();
  SeriesBuffer* nb = alloc_series_buffer(new_size / unit, unit, 0);
  if (node) buffer = buffer_of(node);   // a collection may have run
  note_replaced(buffer);
  nb->flags = successor_flags(nb, buffer);
  nb->node = node;
  nb->tail = nb->offset + (buffer->tail - buffer->offset);
  if (node) set_buffer(node, nb);
  return nb;
}

// --- big series in their own mappings ------------------------------------------------

BigSeries* big_series_of(SeriesBuffer* b) { return reinterpret_cast<BigSeries*>(b) - 1; }

// The pages a big series of `bytes` (header and data) takes: 8 bytes more than
// asked, for the reason frames are never filled to their last byte: a pointer just
// past the data must not name the next mapping.
size_t big_mapping_bytes(size_t bytes) { return sizeof(BigSeries) + bytes + sizeof(uintptr_t); }

// The list's link that names `big`, nullptr when it is not listed.
BigSeries** big_link_to(const BigSeries* big) {
  for (BigSeries** link = &root.big_head; *link; link = &(*link)->next)
    if (*link == big) return link;
  return nullptr;
}

// Grows a big series with a node in its own mapping and answers it, or nullptr when
// the pages cannot be resized (the caller copies instead). The kernel extends the
// mapping or moves its pages elsewhere without copying them, so the pages already
// written stay in memory: copying a doubling block into fresh pages instead cost a
// page fault per 4 KB written. The series keeps its node, unit, flags and length;
// its content moves to the data start as after a copying expansion. In stress mode
// the pages always move, so that a pointer kept into the old place faults as it
// would after a copy.
SeriesBuffer* grow_big_series(SeriesBuffer* buffer, uint32_t size) {
  NodeRef node = buffer->node;
  // Growing is an allocation point like any other: the budget and the test modes
  // may collect here.
  collect_past_budget(size - buffer->size);
  count_allocation();
  buffer = buffer_of(node);
  BigSeries* big = big_series_of(buffer);
  BigSeries** link = big_link_to(big);
  if (!link) return nullptr;
  size_t rounded = system::align(big_mapping_bytes(BUFFER_OVERHEAD + size), platform::PAGE_SIZE);
  size_t old_rounded = big->alloc_size;
  release_kept_beyond(rounded - old_rounded);   // the new pages are fresh ones
  auto* moved = static_cast<BigSeries*>(
      platform::resize_pages(big, old_rounded, rounded, collection.stress));
  if (!moved) return nullptr;
  ZOL_UNPOISON(moved, rounded);   // the sanitizer sees no remap: the new place may read as freed
  root.total += rounded - old_rounded;
  root.taken_since_cycle += rounded - old_rounded;
  *link = moved;
  moved->alloc_size = rounded;
  moved->size = BUFFER_OVERHEAD + size;
  SeriesBuffer* b = moved->buffer();
  drop_link(b);   // as for the buffer an expansion abandons: the form goes
  note_replaced(b);
  b->flags &= ~bits_cleared_after_cycle(b->flags);
  if (b->offset) {
    std::memmove(b->raw_data(), b->raw_data() + b->offset, b->size - b->offset);
    b->tail -= b->offset;
    b->offset = 0;
  }
  b->size = size;
  set_buffer(node, b);
  return b;
}

// Whether an expansion of `buffer` to `size` data bytes may grow it in place.
bool grows_in_place(const SeriesBuffer* buffer, uint32_t size) {
  return (buffer->flags & FLAG_BIG) && buffer->node && size > buffer->size;
}

// --- mappings kept for the next big series or frame (memory.h) -------------------------

// Gives pages back to the system. A refusal (the kernel may refuse to split a
// mapping once a process has as many as it allows) leaves the range mapped but
// gives its memory back all the same: raising would do it inside the cycle that
// frees it, where no error may be made, or in the middle of an expansion.
void return_pages(void* address, size_t bytes) {
  if (!platform::free_pages(address, bytes)) platform::discard_pages(address, bytes);
}

// Takes entry i off the list without touching its pages. The list stays in the
// order the mappings were kept, oldest first.
KeptMapping unlist_kept(uint32_t i) {
  KeptMapping k = root.kept[i];
  std::copy(root.kept + i + 1, root.kept + root.kept_count, root.kept + i);
  root.kept_count--;
  root.kept_bytes -= k.bytes;
  return k;
}

void release_kept(uint32_t i) {
  KeptMapping k = unlist_kept(i);
  ZOL_UNPOISON(k.address, k.bytes);   // the system may map something else there
  return_pages(k.address, k.bytes);
}

// Gives back the oldest kept mappings while `too_much` says so, and never more than
// there are: every loop that makes room among them goes through here, so none can
// run past the last one whatever else the bound counts.
template <class TooMuch>
void release_oldest_kept_while(TooMuch too_much) {
  while (root.kept_count && too_much()) release_kept(0);
}

// Makes room to keep a mapping of `bytes`, or answers false when it may not be
// kept. The spare frames of both kinds stay: it is kept only when it fits beside
// them under the bound, and the oldest kept mappings make room for it, as many as
// passing the bound or KEPT_MAPPINGS asks.
bool make_room_to_keep(size_t bytes) {
  if (collection.stress || root.spare_bytes + root.spare_node_bytes + bytes > kept_cap()) return false;
  release_oldest_kept_while(
      [bytes] { return root.kept_count == KEPT_MAPPINGS || kept_excess(bytes) > 0; });
  return true;
}

// Gives a freed big series' mapping back: kept for the next big allocation or frame
// when it fits under the bound, else returned to the system.
void give_back_mapping(void* address, size_t bytes) {
  root.total -= bytes;
  if (!make_room_to_keep(bytes)) {
    return_pages(address, bytes);
    return;
  }
  ZOL_POISON(address, bytes);
  root.kept[root.kept_count++] = KeptMapping{address, bytes, root.cycles_ended};
  root.kept_bytes += bytes;
}

// The kept mapping that fits `bytes` best: the smallest as large, else the largest.
uint32_t best_kept(size_t bytes) {
  uint32_t best = 0;
  for (uint32_t i = 1; i < root.kept_count; i++) {
    size_t have = root.kept[i].bytes, best_have = root.kept[best].bytes;
    bool fits = have >= bytes, best_fits = best_have >= bytes;
    if (fits != best_fits ? fits : (fits ? have < best_have : have > best_have)) best = i;
  }
  return best;
}

// Which kept mappings a request takes: one at least as large (a frame), or any
// (a big series, which grows a smaller one).
enum class KeptFit { AT_LEAST, ANY };

// Whether a kept mapping of `have` bytes serves a request of `bytes` as it is.
bool serves_as_is(size_t have, size_t bytes) { return have >= bytes && have - bytes <= bytes / 4; }

// Hands out the first `bytes` of kept mapping i and keeps the rest, as kept as
// before: a frame cut from a freed big series reuses its pages, where a shrink would
// have given the surplus back and the next frames would have taken fresh pages.
void* cut_kept(uint32_t i, size_t bytes) {
  KeptMapping& k = root.kept[i];
  void* p = k.address;
  k.address = static_cast<uint8_t*>(k.address) + bytes;
  k.bytes -= bytes;
  root.kept_bytes -= bytes;
  ZOL_UNPOISON(p, bytes);
  return p;
}

// A kept mapping for `bytes` (a page multiple), its size in *rounded, or nullptr
// when none is kept. The best fit serves: one up to a quarter larger as it is, a
// larger one by cutting the request from its start, a smaller one (for a big
// series only) grown by the kernel, which keeps the pages it has.
void* take_kept(size_t bytes, size_t* rounded, KeptFit fit = KeptFit::ANY) {
  if (collection.stress || root.kept_count == 0) return nullptr;
  uint32_t best = best_kept(bytes);
  size_t have = root.kept[best].bytes;
  void* p;
  if (have > bytes && !serves_as_is(have, bytes)) {
    p = cut_kept(best, bytes);
    have = bytes;
  } else if (have < bytes) {
    if (fit == KeptFit::AT_LEAST) return nullptr;
    KeptMapping k = unlist_kept(best);
    ZOL_UNPOISON(k.address, k.bytes);
    p = platform::resize_pages(k.address, k.bytes, bytes, false);
    if (!p) {
      platform::free_pages(k.address, k.bytes);
      return nullptr;
    }
    ZOL_UNPOISON(p, bytes);
    have = bytes;
  } else {
    KeptMapping k = unlist_kept(best);
    ZOL_UNPOISON(k.address, k.bytes);
    p = k.address;
  }
  root.total += have;
  *rounded = have;
  return p;
}

// --- spare frames (memory.h) ------------------------------------------------------------

// Keeps an emptied frame, pages and all, for the next new frame when it fits beside
// what is kept already; false when it must go back to the system.
bool keep_spare_frame(SeriesFrame* f) {
  if (collection.stress || kept_total() + f->size > kept_cap()) return false;
  f->next = root.spare_frames;
  f->emptied_at = root.cycles_ended;
  root.spare_frames = f;
  root.spare_bytes += f->size;
  ZOL_POISON(f->data(), f->size - sizeof(SeriesFrame));
  return true;
}

// A spare frame that serves a frame of `bytes` as it is, off the list, or nullptr.
SeriesFrame* take_spare_frame(size_t bytes) {
  if (collection.stress) return nullptr;
  for (SeriesFrame** link = &root.spare_frames; *link; link = &(*link)->next) {
    SeriesFrame* f = *link;
    if (!serves_as_is(f->size, bytes)) continue;
    *link = f->next;
    root.spare_bytes -= f->size;
    root.total += f->size;
    ZOL_UNPOISON(f, f->size);
    return f;
  }
  return nullptr;
}

// Gives back every spare frame `unwanted` names; the others stay in their order.
template <class Unwanted>
void release_spare_frames(Unwanted unwanted) {
  for (SeriesFrame** link = &root.spare_frames; *link;) {
    SeriesFrame* f = *link;
    if (!unwanted(f)) {
      link = &f->next;
      continue;
    }
    *link = f->next;
    root.spare_bytes -= f->size;
    ZOL_UNPOISON(f, f->size);
    return_pages(f, f->size);
  }
}

// Bytes still to give back over a walk of spare frames: each frame given back
// takes its size off, and none goes once it is 0.
struct Shed {
  size_t over;
  bool takes(size_t bytes) {
    if (!over) return false;
    over -= std::min(over, bytes);
    return true;
  }
};

// Before `fresh` bytes of fresh pages are taken: what is kept gives way so that,
// with the memory taken since the last cycle and those pages, it stays within the
// bound. The pages kept for frames are no use to a big series, and the frames that
// might take them later are counted in the same budget. The spare frames go first
// (the newest: the list holds them first), then the oldest kept mappings; the
// spare node frames, counted first, stay.
void release_kept_beyond(size_t fresh) {
  size_t wanted = taken_bytes() + fresh;
  Shed shed{kept_excess(wanted)};
  if (!shed.over) return;
  release_spare_frames([&shed](const SeriesFrame* f) { return shed.takes(f->size); });
  release_oldest_kept_while([wanted] { return kept_excess(wanted) > 0; });
}

}  // namespace

// --- nodes -----------------------------------------------------------------------

// The region is reserved once, without committing memory: a frame's slots take
// pages only when the frame is made. Without the region nothing can start.
void init() {
  root = MemoryRoot{};
  node_frames_made = 0;
  if (!node_base) {
    size_t bytes = platform::reservation_bytes(MAX_NODE_REGION_BYTES, NODE_FRAME_BYTES);
    if (bytes < MIN_NODE_FRAMES * NODE_FRAME_BYTES) system::cannot_start();
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) system::cannot_start();
    // Biased by integer arithmetic: the region's start less NODE_REF_BASE slots
    // lies outside any object, and node_base itself is never read.
    node_base = reinterpret_cast<uintptr_t*>(reinterpret_cast<uintptr_t>(p) -
                                             uintptr_t(NODE_REF_BASE) * sizeof(uintptr_t));
    node_region_bytes = bytes;
    node_frame_limit = uint32_t(std::min<size_t>(bytes / NODE_FRAME_BYTES, MAX_NODE_FRAMES));
  }
}

bool initialized() { return node_base != nullptr; }

void* alloc_frame(size_t bytes, size_t* rounded, platform::PageFill fill, platform::HugePages huge) {
  void* p = try_alloc_frame(bytes, rounded, fill, huge);
  if (!p) no_memory();
  return p;
}

void* try_alloc_frame(size_t bytes, size_t* rounded, platform::PageFill fill, platform::HugePages huge) {
  size_t size = system::align(bytes, platform::PAGE_SIZE);
  release_kept_beyond(size);
  void* p = platform::allocate_pages(size, fill, huge);
  if (!p && kept_total()) {
    // Under an address-space limit what is kept may be what stands in the way.
    release_kept_mappings();
    p = platform::allocate_pages(size, fill, huge);
  }
  if (!p && collection.collect && !collection.held) {
    // So may garbage that the budget has not yet sent a cycle after.
    collection.collect();
    release_kept_mappings();
    p = platform::allocate_pages(size, fill, huge);
  }
  if (!p) return nullptr;
  root.total += size;
  *rounded = size;
  return p;
}

namespace {

// The room's size: FULL_ROOM, or a thirty-second of an address-space limit or of
// the page layer's limit, whichever is least.
size_t room_size() {
  size_t bytes = platform::reservation_bytes(FULL_ROOM * ROOM_SHARE, platform::PAGE_SIZE) / ROOM_SHARE;
  if (size_t limit = platform::pages_limit())
    bytes = std::min(bytes, limit / (platform::RESERVATION_SHARE * ROOM_SHARE));
  return system::align(std::max(bytes, platform::PAGE_SIZE), platform::PAGE_SIZE);
}

// Whether `bytes` more could be mapped now: within the page layer's limit, and
// address space the kernel grants (a mapping without access, made and unmade).
bool space_for(size_t bytes) {
  size_t limit = platform::pages_limit();
  if (limit && platform::pages_mapped() + bytes > limit) return false;
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, bytes);
  return true;
}

// Whether `bytes` more could be mapped once what is kept for reuse (mappings,
// spare frames) is given back, which it then is. Those caches are free memory as
// far as the room is concerned: a cycle that freed the heap into spare frames
// under a tight limit would otherwise leave the room unheld, and the next
// no-memory would reach its handler with nothing to give it.
bool space_after_kept(size_t bytes) {
  if (space_for(bytes)) return true;
  if (!kept_total()) return false;
  release_kept_mappings();
  return space_for(bytes);
}

void hold_room_nodes() {
  if (room_nodes_spent && node_frames_made + 2 * ROOM_NODE_FRAMES > node_frame_limit) return;
  room_held = true;
  room_nodes_spent = false;
}

}  // namespace

bool hold_room() {
  hold_room_nodes();
  if (room) return true;
  size_t bytes = room_size();
  if (room_spent && !space_after_kept(2 * bytes)) return false;
  void* p = platform::allocate_pages(bytes, platform::PageFill::ON_TOUCH, platform::HugePages::NO);
  if (!p) return false;
  room = p;
  room_bytes = bytes;
  room_spent = false;
  return true;
}

bool release_room() {
  bool nodes = room_held;
  room_held = false;
  room_nodes_spent |= nodes;
  if (!room) return nodes;
  platform::free_pages(room, room_bytes);
  room = nullptr;
  room_spent = true;
  return true;
}

void serve_new_from_room() {
  std::set_new_handler(make_room_for_new);
  system::make_room = release_room;
}

NodeFrame* new_node_frame(uint32_t capacity) {
  NodeFrame* f = try_new_node_frame(capacity);
  if (!f) no_memory();
  return f;
}

NodeFrame* try_new_node_frame(uint32_t capacity) {
  if (capacity == 0 || capacity > NODE_FRAME_STRIDE) capacity = NODE_FRAME_CAPACITY;
  uint32_t number = next_frame_number();
  if (!number) return nullptr;
  auto* f = static_cast<NodeFrame*>(system::try_allocate_zeroed(sizeof(NodeFrame)));
  if (!f) return nullptr;
  f->number = number;
  f->capacity = capacity;
  // Slot 0 stays free and is never handed out: its ref, the frame number times
  // 16384, is a round number, as sizes C++ code keeps on the stack are, and so is
  // its slot offset the upper half of a round double.
  fill_node_slots(f);
  node_frame_slots(f)[0] = free_slot_word(0);
  f->untouched = 1;
  frames_by_number[node_frame_index(f)] = f;
  frame_numbers_in_use.set(node_frame_index(f));
  node_frames_made++;
  root.total += node_frame_bytes(f);
  f->prev = root.node_tail;
  if (root.node_tail) root.node_tail->next = f; else root.node_head = root.node_current = f;
  root.node_tail = f;
  return f;
}

namespace {

// A spare frame wanted again, by allocation or a node the collector moves.
void take_spare_node_frame(NodeFrame* f) {
  f->spare = 0;
  root.spare_node_bytes -= node_frame_bytes(f);
  root.total += node_frame_bytes(f);
}

// Takes a free slot of f, which has one and is not spare: a freed one first, else
// the next one never handed out.
inline NodeRef take_slot(NodeFrame* f) {
  uintptr_t* slots = node_frame_slots(f);
  uint32_t slot;
  if (f->free_head) {
    slot = f->free_head - 1;
    f->free_head = static_cast<uint32_t>(slots[slot] >> 1);
  } else {
    slot = f->untouched++;
    if (slot >= f->filled) [[unlikely]] fill_node_slots(f);
  }
  slots[slot] = 0;
  f->in_use++;
  return (f->number << NODE_FRAME_SHIFT) | slot;
}

// The frame the next nodes come from when the current one has none: the first with
// a free node (a spare one, found here, is wanted again), else a new one.
[[gnu::noinline]] NodeFrame* next_node_frame() {
  NodeFrame* f = root.node_head;
  while (f && (!f->has_free_node() || f->release)) f = f->next;
  if (!f) f = new_node_frame(NODE_FRAME_CAPACITY);
  if (f->spare) take_spare_node_frame(f);
  return root.node_current = f;
}

}  // namespace

// The current frame is never spare: trim_node_frames does not choose one, and
// next_node_frame takes one off the spare list.
NodeRef alloc_node() {
  NodeFrame* f = root.node_current;
  if (!f || !f->has_free_node() || f->release) [[unlikely]] f = next_node_frame();
  return take_slot(f);
}

NodeRef alloc_node_in(NodeFrame* f) {
  if (f->spare) take_spare_node_frame(f);
  return take_slot(f);
}

void free_node(NodeRef ref) {
  NodeFrame* f = node_frame_of(ref);
  if (!f || node_is_free_slot(node_base[ref])) return;
  release_slot(f, ref);
}

namespace {

// Gives a frame's number up and its slot pages back to the system: the slots read
// as 0 from now on, so a stale NodeRef never looks live, and the pages of numbers
// no frame holds stay out of memory.
void retire_node_frame(NodeFrame* f) {
  size_t bytes = system::align(node_frame_bytes(f), platform::PAGE_SIZE);
  platform::discard_pages(node_frame_slots(f), bytes);
  frames_by_number[node_frame_index(f)] = nullptr;
  frame_numbers_in_use.reset(node_frame_index(f));
  node_frames_made--;
  system::free(f);
}

// Keeps a frame left with no node in use, when it fits under the bound, for the
// nodes of the next cycles: its slots are handed out again from the start, in
// order. False when it must go. Spare node frames come before the spare series
// frames under the bound (the cycle's end trims those to what is left): a
// frame's slots serve at least five times their bytes of series.
bool keep_spare_node_frame(NodeFrame* f) {
  if (collection.stress || root.spare_node_bytes + node_frame_bytes(f) > kept_cap()) return false;
  f->spare = 1;
  f->emptied_at = root.cycles_ended;
  f->free_head = 0;
  f->untouched = 1;
  root.total -= node_frame_bytes(f);
  root.spare_node_bytes += node_frame_bytes(f);
  return true;
}

bool spare_too_long(const NodeFrame* f) {
  return root.cycles_ended - f->emptied_at >= SPARE_NODE_FRAME_CYCLES;
}

// Gives back the spare node frames `unwanted` names.
template <class Unwanted>
void release_spare_node_frames(Unwanted unwanted) {
  for (NodeFrame* f = root.node_head; f;) {
    NodeFrame* next = f->next;
    if (f->spare && unwanted(f)) {
      take_spare_node_frame(f);
      free_node_frame(f);
    }
    f = next;
  }
}

}  // namespace

void free_node_frame(NodeFrame* f) {
  if (f->prev) f->prev->next = f->next; else root.node_head = f->next;
  if (f->next) f->next->prev = f->prev; else root.node_tail = f->prev;
  if (root.node_current == f) root.node_current = root.node_head;
  root.total -= node_frame_bytes(f);
  retire_node_frame(f);
}

void trim_node_frames() {
  release_spare_node_frames(spare_too_long);
  for (NodeFrame* f = root.node_head; f;) {
    NodeFrame* next = f->next;
    bool only_frame = f == root.node_head && !f->next;
    bool emptied = f->in_use == 0 && !f->spare && !only_frame;
    if (f->release || (emptied && !keep_spare_node_frame(f))) {
      free_node_frame(f);
    } else if (!f->spare) {
      f->history = (f->history << 1) | (f->in_use == f->previous_in_use ? 1u : 0u);
      f->previous_in_use = f->in_use;
    }
    f = next;
  }
  // Nodes go to the frames that hold some first; a spare frame is taken only by
  // allocation's search, when none of those has a free node.
  NodeFrame* current = root.node_head;
  while (current && (!current->has_free_node() || current->spare)) current = current->next;
  root.node_current = current;
}

// --- series frames -----------------------------------------------------------------

SeriesFrame* new_series_frame_of(uint32_t data_size, platform::PageFill fill) {
  SeriesFrame* f = try_new_series_frame_of(data_size, fill);
  if (!f) no_memory();
  return f;
}

SeriesFrame* try_new_series_frame_of(uint32_t data_size, platform::PageFill fill) {
  size_t wanted = system::align(sizeof(SeriesFrame) + data_size, platform::PAGE_SIZE);
  SeriesFrame* f = take_spare_frame(wanted);
  if (f) {
    // Its pages are present as far as it was filled before.
    if (fill == platform::PageFill::AT_ONCE) f->filled = f->end;
  } else {
    size_t rounded = 0;
    void* kept = take_kept(wanted, &rounded, KeptFit::AT_LEAST);
    f = static_cast<SeriesFrame*>(kept ? kept : try_alloc_frame(wanted, &rounded, fill));
    if (!f) return nullptr;
    f->size = rounded;
    f->filled = fill == platform::PageFill::ON_TOUCH && !kept ? f->data() : nullptr;
  }
  f->top = f->data();
  f->end = reinterpret_cast<uint8_t*>(f) + f->size;
  if (!f->filled) f->filled = f->end;
  ZOL_POISON(f->top, size_t(f->end - f->top));
  link_series_frame(f);
  return f;
}

namespace {

// Near a limit a frame of the usual size may be refused where a smaller one fits:
// the room a caught no-memory gives back (memory.h) can be smaller than a frame,
// and the handler must still get its series. The largest that fits, halving down
// to what the request needs (or SMALLEST_FALLBACK_FRAME); the frames after it
// grow from there again. The refusal of the usual size ran a cycle already: the
// smaller ones are tried without one.
constexpr uint32_t SMALLEST_FALLBACK_FRAME = DEFAULT_FRAME_SIZE / 16;

SeriesFrame* smaller_series_frame(uint32_t needed) {
  uint32_t smallest = std::max(needed, SMALLEST_FALLBACK_FRAME);
  SeriesFrame* f = nullptr;
  collection.held++;
  for (uint32_t size = root.current_frame_size / 2; !f && size >= smallest; size /= 2) {
    f = try_new_series_frame_of(size, platform::PageFill::ON_TOUCH);
    if (f) root.current_frame_size = size;
  }
  if (!f) f = try_new_series_frame_of(smallest, platform::PageFill::ON_TOUCH);
  collection.held--;
  if (!f) no_memory();
  return f;
}

}  // namespace

SeriesFrame* new_series_frame(uint32_t needed) {
  SeriesFrame* f = try_new_series_frame_of(root.current_frame_size, platform::PageFill::ON_TOUCH);
  if (!f) f = smaller_series_frame(needed);
  if (root.current_frame_size < root.max_frame_size) {
    root.current_frame_size *= 2;
    if (root.current_frame_size > root.max_frame_size) root.current_frame_size = root.max_frame_size;
  }
  return f;
}

void write_filler(uint8_t* from, uint8_t* to) {
  auto* filler = reinterpret_cast<SeriesBuffer*>(from);
  ZOL_UNPOISON(filler, BUFFER_OVERHEAD);
  *filler = SeriesBuffer{0, 0, uint32_t(to - from) - BUFFER_OVERHEAD, 0, 0, 0};
  ZOL_POISON(filler->raw_data(), filler->size);
}

size_t room_in_holes() {
  size_t room = 0;
  for (size_t i = next_hole; i < holes.size(); i++)
    if (listed(holes[i])) room += hole_room(holes[i]);
  return room;
}

void forget_holes() {
  holes.clear();
  next_hole = 0;
  frames_full = false;
}

// A hole the compaction could not close. Without memory to list it, it stays a
// filler until the next cycle, as every hole did before.
void add_hole(uint8_t* from, uint8_t* to) {
  write_filler(from, to);
  if (size_t(to - from) < MIN_HOLE) return;
  try {
    holes.push_back(Hole{from, to});
  } catch (const std::bad_alloc&) {
  }
}

SeriesFrame* find_series_frame(uint32_t bytes) {
  for (SeriesFrame* f = root.series_head; f; f = f->next)
    if (bytes <= frame_room(f)) return f;
  return nullptr;
}

void free_series_frame(SeriesFrame* f) {
  if (f->prev) f->prev->next = f->next; else root.series_head = f->next;
  if (f->next) f->next->prev = f->prev; else root.series_tail = f->prev;
  if (root.series_current == f) root.series_current = root.series_head;
  ZOL_UNPOISON(f, f->size);
  root.total -= f->size;
  if (keep_spare_frame(f)) return;
  return_pages(f, f->size);
}

// --- buffers -----------------------------------------------------------------------

SeriesBuffer* alloc_series_buffer(int64_t units, uint32_t unit, int32_t offset, BigPages pages) {
  uint32_t size = checked_data_size(units, unit);
  uint64_t needed = uint64_t(size) + BUFFER_OVERHEAD;
  count_allocation();
  SeriesBuffer* b;
  uint32_t big = 0;
  if (needed >= root.max_frame_size) {
    collect_past_budget(needed);
    b = alloc_big_series(needed, pages);
    root.taken_since_cycle += needed;
    big = FLAG_BIG;
  } else {
    b = reinterpret_cast<SeriesBuffer*>(carve(static_cast<uint32_t>(needed)));
  }
  b->size = size;
  b->node = 0;
  b->link = LINK_NONE;
  b->flags = unit | FLAG_IN_USE | FLAG_ALLOCATED | big;
  uint32_t first;
  if (offset < 0) {
    first = (size / 2) / unit * unit;
    b->flags |= FLAG_MIDDLE;
  } else {
    first = static_cast<uint32_t>(offset) <= size ? static_cast<uint32_t>(offset) : size;
  }
  b->offset = b->tail = first;
  return b;
}

NodeRef alloc_series(int64_t units, uint32_t unit, int32_t offset, BigPages pages) {
  SeriesBuffer* b = alloc_series_buffer(units, unit, offset, pages);
  NodeRef ref = alloc_node();
  set_buffer(ref, b);
  b->node = ref;
  return ref;
}

NodeRef alloc_cells(int64_t n) { return alloc_series(n, sizeof(Cell), 0); }

NodeRef alloc_unset_cells(int64_t n) {
  NodeRef ref = alloc_cells(n);
  SeriesBuffer* b = buffer_of(ref);
  auto* c = reinterpret_cast<Cell*>(b->data());
  // The count read once: a cell written may alias the size for the compiler.
  const uint32_t count = uint32_t(b->size / sizeof(Cell));
  for (uint32_t i = 0; i < count; i++) cell::set(c + i, T_UNSET);
  return ref;
}

NodeRef alloc_bytes(int64_t n) { return alloc_series(n == 0 ? 16 : n, 1, 0); }

NodeRef alloc_bytes_filled(int64_t n, uint8_t byte) {
  NodeRef ref = alloc_bytes(n);
  SeriesBuffer* b = buffer_of(ref);
  std::memset(b->data(), byte, b->size);
  return ref;
}

NodeRef alloc_zeroed(int64_t units, uint32_t unit) {
  NodeRef ref = alloc_series(units, unit, 0, BigPages::FRESH);
  SeriesBuffer* b = buffer_of(ref);
  if (!is_big(b)) std::memset(b->data(), 0, b->size);
  return ref;
}

NodeRef alloc_codepoints(int64_t n, uint32_t unit) {
  if (unit != 1 && unit != 2 && unit != 4) unit = 1;
  return alloc_series(n == 0 ? 16 / unit : n, unit, 0);
}

NodeRef alloc_fixed_cells(int64_t n) {
  uint32_t size = checked_data_size(n, sizeof(Cell));
  SeriesBuffer* b = alloc_big_series(uint64_t(size) + BUFFER_OVERHEAD, BigPages::SPARSE);
  b->size = size;
  b->link = LINK_NONE;
  b->flags = sizeof(Cell) | FLAG_IN_USE | FLAG_ALLOCATED | FLAG_BIG | FLAG_FIXED;
  b->offset = b->tail = 0;
  root.fixed_bytes += reinterpret_cast<BigSeries*>(b)[-1].alloc_size;
  NodeRef ref = alloc_node();
  set_buffer(ref, b);
  b->node = ref;
  return ref;
}

void set_series_flag(NodeRef ref, uint32_t bits) { buffer_of(ref)->flags |= bits; }

SeriesBuffer* expand_series(SeriesBuffer* buffer, int64_t new_size) {
  SeriesBuffer* nb = replace_buffer(buffer, new_size);
  abandon(buffer);
  return nb;
}

SeriesBuffer* expand_series_copy(SeriesBuffer* buffer, int64_t new_size) {
  new_size = expansion_size(buffer, new_size);
  uint32_t unit = buffer->unit();
  uint32_t size = checked_data_size(new_size / unit, unit);
  if (grows_in_place(buffer, size))
    if (SeriesBuffer* grown = grow_big_series(buffer, size)) return grown;
  SeriesBuffer* nb = replace_buffer(buffer, new_size);
  uint32_t bytes = buffer->size - buffer->offset;
  if (bytes > nb->size) bytes = nb->size;
  std::memcpy(nb->data(), std::as_const(*buffer).head(), bytes);
  abandon(buffer);
  return nb;
}

SeriesBuffer* expand_series_filled(SeriesBuffer* buffer, int64_t new_size, uint8_t byte) {
  uint32_t old_size = buffer->size;
  SeriesBuffer* nb = expand_series_copy(buffer, new_size);
  if (nb->size > old_size) std::memset(nb->data() + old_size, byte, nb->size - old_size);
  return nb;
}

SeriesBuffer* adopt_buffer(NodeRef target, NodeRef donor) {
  SeriesBuffer* built = buffer_of(donor);
  SeriesBuffer* old = buffer_of(target);
  if (built == old) return built;
  drop_link(built);
  drop_link(old);
  note_replaced(built);
  note_replaced(old);
  uint32_t built_flags = successor_flags(built, old);
  old->flags = successor_flags(old, built);
  built->flags = built_flags;
  old->tail = old->offset;
  built->node = target;
  old->node = donor;
  set_buffer(target, built);
  set_buffer(donor, old);
  return built;
}

NodeRef copy_series(SeriesBuffer* buffer) {
  NodeRef source = buffer->node;
  NodeRef ref = alloc_series(buffer->size, 1, 0);
  if (source) buffer = buffer_of(source);   // a collection may have run
  SeriesBuffer* nb = buffer_of(ref);
  nb->flags = (buffer->flags & ~(FLAG_BIG | FLAG_OWN_BITS)) | (nb->flags & FLAG_BIG);
  nb->offset = 0;
  nb->tail = buffer->tail - buffer->offset;
  std::memcpy(nb->data(), std::as_const(*buffer).head(), buffer->size - buffer->offset);
  return ref;
}

void fill(uint8_t* from, uint8_t* to, uint8_t byte) {
  if (to > from) std::memset(from, byte, size_t(to - from));
}

// --- big series ----------------------------------------------------------------------

SeriesBuffer* alloc_big_series(size_t bytes, BigPages pages) {
  size_t rounded = 0;
  size_t wanted = system::align(big_mapping_bytes(bytes), platform::PAGE_SIZE);
  void* p = pages == BigPages::ANY ? take_kept(wanted, &rounded) : nullptr;
  platform::HugePages huge =
      pages == BigPages::SPARSE ? platform::HugePages::NO : platform::HugePages::WHEN_LARGE;
  auto* big = static_cast<BigSeries*>(
      p ? p : alloc_frame(wanted, &rounded, platform::PageFill::ON_TOUCH, huge));
  big->next = nullptr;
  big->alloc_size = rounded;
  big->size = bytes;
  BigSeries** link = &root.big_head;
  while (*link) link = &(*link)->next;
  *link = big;
  return big->buffer();
}

void free_big_series(SeriesBuffer* buffer) {
  for (BigSeries** link = &root.big_head; *link; link = &(*link)->next) {
    if ((*link)->buffer() == buffer) {
      BigSeries* big = *link;
      *link = big->next;
      give_back_mapping(big, big->alloc_size);
      return;
    }
  }
}

bool is_big(const SeriesBuffer* b) { return (b->flags & FLAG_BIG) != 0; }

size_t sweep_big_series() {
  size_t live = 0;
  for (BigSeries** link = &root.big_head; *link;) {
    BigSeries* big = *link;
    SeriesBuffer* b = big->buffer();
    if (b->flags & FLAG_MARK) {
      b->flags &= ~bits_cleared_after_cycle(b->flags);
      if (!(b->flags & FLAG_FIXED)) live += big->size;
      link = &big->next;
      continue;
    }
    drop_link(b);
    if (holds_its_node(b)) free_node(b->node);
    *link = big->next;
    give_back_mapping(big, big->alloc_size);
  }
  return live;
}

namespace {

// At a cycle's end, once its budget is known: the mappings and spare series frames
// kept before the cycle began were not wanted for a whole cycle and go back. What
// is left is brought within the bound, which it may pass now: the cycle kept
// frames before it knew what the program holds (counting frames it had not
// reached yet), node frames were kept against the bound as it stood, counted
// first, and the bound itself may have fallen. The newest spare series frames go
// first, then the oldest kept mappings, then spare node frames, each kind only as
// far as the bound is still passed.
void bring_kept_within_bound() {
  Shed frames{kept_excess(0)};
  release_spare_frames([&frames](const SeriesFrame* f) { return frames.takes(f->size); });
  release_oldest_kept_while([] { return kept_excess(0) > 0; });
  Shed nodes{kept_excess(0)};
  release_spare_node_frames([&nodes](const NodeFrame* f) { return nodes.takes(node_frame_bytes(f)); });
}

void release_unwanted_kept() {
  for (uint32_t i = root.kept_count; i-- > 0;)
    if (root.kept[i].cycle < root.cycles_ended || collection.stress) release_kept(i);
  release_spare_frames([](const SeriesFrame* f) { return f->emptied_at < root.cycles_ended; });
  bring_kept_within_bound();
  root.cycles_ended++;
}

}  // namespace

namespace {

// A heap that freed at least as much as it grew pays each cycle for marking its
// young data again: the budget covers that data, up to YOUNG_FLOOR, and then
// YOUNG_SHARE's share of it (memory.h). A heap that grows is left to the growth term.
size_t marking_budget(const BudgetInputs& in, size_t grown) {
  size_t freed = in.held_before + in.taken > in.held ? in.held_before + in.taken - in.held : 0;
  if (grown > freed) return 0;
  size_t young_series = in.series - std::min(in.old_series, in.series);
  size_t young = std::min(in.held - std::min(in.old, in.held), young_series * MARKED_BYTES_PER_SERIES);
  return std::min(young, std::max(young / YOUNG_SHARE, YOUNG_FLOOR));
}

// The budget from what the program holds now (memory.h), the memory taken counted
// from 0.
void set_budget() {
  size_t taken = taken_bytes();
  root.taken_since_cycle = 0;
  root.outside_at_cycle = root.outside_bytes;
  root.cycle_due = false;
  size_t held = held_bytes();
  root.cycle_budget = budget_for({held, root.held_at_cycle, taken, root.old_bytes,
                                  root.live_nodes, root.old_series, root.grown_at_cycle});
  root.grown_at_cycle = held > root.held_at_cycle ? held - root.held_at_cycle : 0;
  root.held_at_cycle = held;
  figures.largest_budget = std::max(figures.largest_budget, root.cycle_budget);
}

}  // namespace

size_t budget_for(const BudgetInputs& in) {
  size_t grown = in.held > in.held_before ? in.held - in.held_before : 0;
  size_t sustained = std::min(grown, GROWTH_BUDGET * in.grown_before);
  size_t growing = std::min(GROWTH_BUDGET * sustained, in.held / GROWING_SHARE);
  return std::max({in.held / BUDGET_SHARE, growing, marking_budget(in, grown), MIN_BUDGET});
}

void reset_cycle_budget() {
  root.outside_counted += taken_bytes() - root.taken_since_cycle;
  set_budget();
  release_unwanted_kept();
  hold_room();
}

void start_budget() {
  root.live_bytes = root.total - root.fixed_bytes;
  set_budget();
  bring_kept_within_bound();
}

void end_cycle(size_t live_series) {
  size_t slots = 0;
  for (NodeFrame* f = root.node_head; f; f = f->next) slots += f->in_use;
  root.room_at_cycle = 0;
  for (SeriesFrame* f = root.series_head; f; f = f->next) root.room_at_cycle += frame_room(f);
  for (const Hole& h : holes) root.room_at_cycle += hole_room(h);
  root.live_bytes = live_series + slots * sizeof(uintptr_t);
  root.live_nodes = slots;
  reset_cycle_budget();
}

size_t held_bytes() { return root.live_bytes + root.outside_bytes; }

namespace {
size_t outside_growth() {
  return root.outside_bytes > root.outside_at_cycle ? root.outside_bytes - root.outside_at_cycle : 0;
}
}  // namespace

size_t taken_bytes() { return root.taken_since_cycle + outside_growth(); }

void begin_cycle() {
  size_t grown = outside_growth();
  root.taken_since_cycle += grown;
  root.outside_counted += grown;
  root.outside_at_cycle = root.outside_bytes;
}

void took_outside(size_t bytes) {
  root.outside_bytes += bytes;
  if (taken_bytes() > root.cycle_budget) root.cycle_due = true;
}

void make_room(size_t bytes) {
  if (bytes >= root.max_frame_size) return collect_past_budget(bytes);
  auto needed = uint32_t(bytes);
  SeriesFrame* f = root.series_current;
  if (f && needed <= frame_room(f)) return;
  if (hole_for(needed) || find_series_frame(std::max(needed, MIN_REUSABLE_ROOM))) return;
  if (cycle_due_for_frame()) collect();
}

void gave_back_outside(size_t bytes) { root.outside_bytes -= std::min(bytes, root.outside_bytes); }

namespace {

// Every link still set is dropped first, so that the registry frees what it holds.
void drop_all_links() {
  for (SeriesFrame* f = root.series_head; f; f = f->next)
    for (uint8_t* p = f->data(); p < f->top;) {
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      p += BUFFER_OVERHEAD + b->size;
      drop_link(b);
    }
  for (BigSeries* big = root.big_head; big; big = big->next) drop_link(big->buffer());
}

}  // namespace

void release_kept_mappings() {
  while (root.kept_count) release_kept(root.kept_count - 1);
  release_spare_frames([](const SeriesFrame*) { return true; });
  release_spare_node_frames([](const NodeFrame*) { return true; });
}

void free_all_frames() {
  forget_holes();
  forget_remembered();
  drop_all_links();
  release_kept_mappings();
  while (root.big_head) {
    BigSeries* big = root.big_head;
    root.big_head = big->next;
    platform::free_pages(big, big->alloc_size);
  }
  for (SeriesFrame* f = root.series_head; f;) {
    SeriesFrame* next = f->next;
    ZOL_UNPOISON(f, f->size);
    platform::free_pages(f, f->size);
    f = next;
  }
  for (NodeFrame* f = root.node_head; f;) {
    NodeFrame* next = f->next;
    retire_node_frame(f);
    f = next;
  }
  // The next start holds the room again, sized by the limits of its time.
  release_room();
  room_spent = room_nodes_spent = false;
  root = MemoryRoot{};
}

// --- the old region (memory.h) ----------------------------------------------------------

void remember(SeriesBuffer* b) {
  if (b->flags & (FLAG_REMEMBERED | FLAG_FIXED) || !b->node) return;
  b->flags |= FLAG_REMEMBERED;
  try {
    remembered_nodes.push_back(b->node);
  } catch (const std::bad_alloc&) {
    remembered_lost = true;
  }
}

void forget_remembered() {
  remembered_nodes.clear();
  remembered_lost = false;
}

Remembered remembered() {
  return Remembered{remembered_nodes.data(), remembered_nodes.data() + remembered_nodes.size(),
                    remembered_lost};
}

// --- tail reservation --------------------------------------------------------------

Cell* alloc_tail_cell(NodeRef ref) {
  SeriesBuffer* b = buffer_of(ref);
  if (b->tail + sizeof(Cell) > b->size) b = expand_series_copy(b, 0);
  auto* c = reinterpret_cast<Cell*>(b->tail_ptr());
  cell::set(c, T_UNSET);
  b->tail += sizeof(Cell);
  return c;
}

uint8_t* alloc_tail_bytes(NodeRef ref, uint32_t n) {
  SeriesBuffer* b = buffer_of(ref);
  if (uint64_t(b->tail) + n > b->size) {
    int64_t grown = b->size < n ? int64_t(n) * 2 : int64_t(b->size) * 2;
    b = expand_series_copy(b, grown);
  }
  uint8_t* at = b->tail_ptr();
  b->tail += n;
  return at;
}

}  // namespace zol::memory

namespace zol {

void SeriesBuffer::clear_link() {
  uint32_t id = link;
  link = LINK_NONE;
  if ((flags & FLAG_OLD) && unit() == sizeof(Cell)) memory::remember(this);   // may be written
  if (id == LINK_CONTEXT_VALUES) {
    ++memory::binding_version;
    return;
  }
  if (id >= LINK_FIRST_ID && unit() == sizeof(Cell) && memory::link_dropped)
    memory::link_dropped(id);
}

}  // namespace zol
