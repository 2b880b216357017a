// The memory manager: nodes, series buffers, series frames and big series.
//
// Every series (block, string, binary, context values, hash-table arrays, raw
// arrays) is a SeriesBuffer reached through a node. Cells hold a 32-bit NodeRef,
// never a buffer address, so the collector can slide buffers down when it compacts
// and only the node changes.
//
// Nodes. All node slots live in one reserved virtual region, indexed directly by
// NodeRef through node_base, a pointer biased by the first ref: node_slot(ref) is
// one load. The region is cut into node frames of NODE_FRAME_STRIDE slots, of
// which the first NODE_FRAME_CAPACITY are used; frame number f owns refs
// [f * stride, f * stride + capacity). Numbers run from FIRST_NODE_FRAME, so refs
// start at NODE_REF_BASE (2^28) rather than near 0: the native stack scan takes
// every 4-byte word that equals a live ref, or a live ref times 8, for a
// reference, and small numbers (counts, lengths, indexes C++ code keeps) would
// otherwise keep the node of that number, and all it reaches, alive by chance.
// Refs stay in [2^28, 0x1C000000), so a ref is no small positive integer and
// ref * 8 (between 2^31 and 0xE0000000) reads as a large negative 4-byte integer,
// no small negative one; neither is the upper half of a user-space address (0x55xx,
// 0x56xx or 0x7fxx). The region holds MAX_NODE_FRAMES frames, or fewer under an
// address-space limit (node_frame_limit, set once by init). Ref 0 means "no
// node". Slot 0 of a frame is never used: its ref is a multiple of 16384, as round
// sizes are (and so is the upper half of a round double, times 8). A used slot
// holds its buffer's address (8-aligned); a free slot holds (next free slot index
// << 1) | 1, index 0 ending the list.
//
// A frame hands out its slots lazily: the freed ones first, from its free list,
// then the next one never handed out, from a bump index (NodeFrame::untouched).
// Nothing is written ahead: a new frame costs no pass over its slots, and its
// pages are made present a stretch at a time as the bump index reaches them.
// Every slot at or above the bump index is free whatever it holds (zeros, or what
// the frame held before it was emptied): whoever reads slots (the stack scan, the
// sweep, node compaction, stats) reads only those below it.
//
// Node frames stay warm. A frame emptied by a cycle is kept spare, its pages and
// number with it, and its bump index back at its start, so that it hands its
// slots out again in order; allocation takes a spare frame before it makes a new
// one. A spare frame goes back after SPARE_NODE_FRAME_CYCLES cycles in which
// nothing took it, and spare frames count with the kept mappings and spare series
// frames below against the same bound. So a steady workload, whose every cycle
// empties about the frames the garbage since the last one took, makes none after
// its first cycles; making one cost its slot pages' faults again, a tenth of a
// loop of short-lived strings.
//
// Series frames. Buffers are carved one after another from frames of 1 MB growing
// to 2 MB, kept in ascending address order. A buffer takes 24 header bytes plus its
// data, whose size is a multiple of 16, so the walk from one buffer to the next adds
// the data size plus 24. Space is only reclaimed by the collector's compaction.
// Neither allocation nor compaction fills a frame to its last byte (frame_room):
// the address just past a frame's last buffer then lies inside the frame's own
// pages and never names the mapping that follows it (a big series' header, another
// frame), which code holds all the time and the stack scan would take for a
// pointer to the end of that buffer, pinning it and with it its whole frame.
//
// Big series. A buffer of 2 MB or more lives alone in its own page allocation,
// linked into the big-series list; the collector never moves it. Expansion grows it
// in its mapping (the kernel may move the pages, never copying them), so the series
// keeps the pages already written.
//
// Kept mappings. A fresh mapping's pages each cost a fault on first touch, which
// for a 10 MB text written once was most of the work, and in a loop of short-lived
// strings, whose frames empty at every cycle, a third of the time. So the mapping
// of a freed big series is kept (at most KEPT_MAPPINGS of them) and handed to the
// next big allocation or new frame: the one that fits best, used as it is when it
// is up to a quarter larger than asked; a larger one gives its start and keeps the
// rest; a smaller one, for a big series only, is grown in place by the kernel
// (mremap), which keeps the pages it has.
//
// Spare frames. A series frame emptied by a cycle is kept the same way, on a list
// of its own without a count (root.spare_frames): beside a large live heap a cycle
// empties as many frames as the garbage between two cycles filled, up to the
// cycle budget, and the next ones take them all again; keeping a few of them left
// most of that garbage to land on fresh pages, four to ten times slower than
// reused ones on the virtual machines we run on. A new frame takes a spare one of
// its size before a kept mapping or fresh pages.
//
// Kept mappings and spare frames (of series and of nodes) together hold no more
// than one cycle's budget (below): the most that the memory taken before the next
// cycle can reuse. A freed mapping is kept only when it fits beside the spare
// frames of both kinds (older kept mappings make room for it), an emptied series
// frame only when it fits beside all that is kept, and an emptied node frame when
// the spare node frames fit (they are counted first). A cycle's end, once what the
// program holds is known, brings all three back within the bound it sets: the
// newest spare series frames go first, then the oldest kept mappings, then spare
// node frames. Fresh pages taken while something is kept give back as much of it
// as passes the bound with the memory taken since the cycle, so that pages kept
// for frames do not stand beside the fresh ones a big series takes. A
// new frame is counted against the cycle budget whether its pages are kept or
// fresh. A mapping or series frame kept and not taken by the end of the cycle
// after the one that kept it goes back to the system (a spare node frame after
// SPARE_NODE_FRAME_CYCLES), so a program that stops making garbage returns the
// memory; all of it goes back before a new mapping is refused (an address-space
// limit). Its pages hold the old
// data: a caller that needs zeros (alloc_zeroed) asks for fresh pages instead
// (BigPages::FRESH). Stress mode keeps nothing, so a stale pointer into a freed big
// series or frame still faults; under AddressSanitizer kept pages are poisoned.
// root.total counts nothing kept: that is root.kept_bytes, root.spare_bytes and
// root.spare_node_bytes.
//
// Taking memory is what runs the collector: a cycle runs before a new frame is made
// (when no frame has room), a big series made or a big series grown, once the
// memory taken since the last cycle would pass its budget, and at the next series
// allocation once memory held outside the frames has passed it. The budget counts
// what a cycle can free and nothing else. Taken: the frames and big series made or
// grown since the last cycle, and the growth since then of what other modules hold
// outside the frames and report here (flat code: took_outside, gave_back_outside),
// counted only as far as it passed what it was when that cycle ended, so that what
// a cycle dropped and is made again adds nothing. Held, of which the budget is
// BUDGET_SHARE's share (at least MIN_BUDGET): what that cycle kept, the buffers and
// node slots in use, not the frames' holes and free room nor the fixed areas (the
// value and frame stacks, sparse and mostly not resident), plus what is held
// outside. Dead memory then holds at most a quarter as much again as what the
// program holds. A heap that grows with live data is not marked whole for every
// quarter it grows: while the memory held grows, the budget is at least twice the
// growth since the cycle before, up to half the memory held (GROWTH_BUDGET,
// GROWING_SHARE), so that the memory taken is mostly the live data itself. That
// growth counts only up to twice what the cycle before grew by: a builder's growth
// may double from cycle to cycle, but a cycle that lands while a program holds a
// passing structure (a round's table, dropped at its end) sees growth that the next
// cycle finds gone, and budgeting twice that let dead memory pile up. Where cycles
// land moves with a few bytes of start-up (the program's and the cache folder's
// path), so without it one program's peak differed by half from one path to
// another. A heap that freed at least as much as it grew, where each cycle marks
// the same young data again (the memory held beyond the old region, below), has a
// budget of at least that data up to YOUNG_FLOOR, and at least half of it beyond
// (YOUNG_SHARE): each cycle's marking is paid for by as much memory taken.
// Start-up, whose heap is all live, runs against START_UP_BUDGET; its end sets the
// first budget (start_budget).
//
// The old region. What start-up made (the library's heap, about 2 MB, most of an
// empty script's marking work at every cycle) stays live while the program runs:
// the first cycle after start-up, before it marks anything, flags every buffer
// start-up left in use FLAG_OLD and marked, and those
// keep FLAG_MARK across cycles, so that marking stops at them instead of walking
// their cells again. What they refer to is old too, but for what was stored into
// them since: an old buffer written to, or whose node was given another buffer, is
// remembered (its node goes on a list, FLAG_REMEMBERED), and every cycle marks the
// remembered nodes' buffers with their cells. Stores are found where every writer
// passes, the link barrier (SeriesBuffer): an old buffer of cells with nothing
// derived from it carries LINK_OLD instead of LINK_NONE, so the first mutable
// access clears it and clear_link remembers the buffer; the memory manager's
// expansions, adoptions and growths remember an old buffer they replace or grow.
// The few writers that skip the barrier on purpose are covered whole: a values
// block armed for the binding version (LINK_CONTEXT_VALUES: its slots are written
// without the test) is remembered when it is armed, or when the region is made;
// a function context's values word written at each call names no series; the
// collector marks the parts of every old hash table at every cycle (their records
// are raw words), and the external references in use when it was made. Old buffers move
// and slide as any other; one that dies stays until the program ends (start-up
// leaves next to no garbage: what it left dead joins the region with the rest).
// Verify mode checks at every cycle that no old buffer left unremembered
// names a series the cycle did not mark.
//
// A buffer whose unit is 16 bytes holds value cells between its offset and tail:
// the collector reads them as cells (and rewrites their node words when it moves
// nodes). Raw data therefore never uses a unit of 16.
//
// The walk over a series frame also meets headers that belong to no series:
// abandoned buffers (expansion left them behind) and the dead fillers the
// collector writes into a gap it cannot close. Both have FLAG_IN_USE clear.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/platform.h"
#include "runtime/cell/cell.h"

namespace zol {

// Header of a series buffer; the data follows directly.
//
// `link` names what the interpreter derived from the buffer's cells while they stay
// as they are (a block's prepared form): 0 nothing, LINK_RAN_ONCE "ran once, nothing
// built yet", 2 or more an entry of the interpreter's registry. The barrier keeps it
// true: every mutable accessor below clears it, so whoever may write the cells
// drops what was derived from them, and readers that must keep it use the const
// accessors. A new buffer, and the one expansion or copying makes, starts at 0.
//
// A buffer of text units (1, 2 or 4 bytes) is never run as code, so its link serves
// another reading derived from its content: the hash of its whole text as a key
// (hashtable::hash_string, folded), 0 when none is kept. The same barrier drops it
// when the characters, the head offset or the tail change, so a text used as a key
// again and again (a map's keys looked up in a loop) is hashed once. Only a buffer of
// cells tells the registry that its link went.
struct SeriesBuffer {
  uint32_t flags;     // unit size in bits 0-4, plus the FLAG_* bits below
  NodeRef node;       // node that points here; 0 once the buffer is abandoned
  uint32_t size;      // data size in bytes, a multiple of 16
  uint32_t offset;    // byte offset of the first used unit from the data start
  uint32_t tail;      // byte offset just past the last used unit
  uint32_t link;      // see above; also keeps the data 8-byte aligned

  // Mutable access: the caller may write, so the link goes.
  uint8_t* data() {
    if (link) clear_link();
    return raw_data();
  }
  uint8_t* head() { return data() + offset; }
  uint8_t* tail_ptr() { return data() + tail; }
  uint8_t* end() { return data() + size; }
  Cell* cells() { return reinterpret_cast<Cell*>(head()); }
  Cell* cell_tail() { return reinterpret_cast<Cell*>(tail_ptr()); }
  // Read-only access keeps the link.
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  const uint8_t* head() const { return data() + offset; }
  const uint8_t* tail_ptr() const { return data() + tail; }
  const Cell* cells() const { return reinterpret_cast<const Cell*>(head()); }
  const Cell* cell_tail() const { return reinterpret_cast<const Cell*>(tail_ptr()); }
  // Moves the tail of a series in use: its length changes, so the link goes too.
  void set_tail(uint32_t t) {
    if (link) clear_link();
    tail = t;
  }
  uint32_t unit() const { return flags & 0x1Fu; }
  uint32_t used_bytes() const { return tail - offset; }
  uint32_t length() const { return (tail - offset) / unit(); }
  // The length of a buffer known to hold cells: a shift where length() divides.
  uint32_t cell_count() const { return used_bytes() / sizeof(Cell); }
  // Sets the link to 0, telling the registry when it named an entry. Out of line
  // and cold: the accessors above only test the word.
  [[gnu::cold]] void clear_link();
  // The data address without touching the link: for the memory manager and the
  // collector, which move or free bytes without changing what they mean.
  uint8_t* raw_data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(SeriesBuffer) == 24);

// Buffer flag bits.
constexpr uint32_t FLAG_UNIT_MASK = 0x1Fu;
constexpr uint32_t FLAG_IN_USE = 0x80000000u;
constexpr uint32_t FLAG_ALLOCATED = 0x20000000u;
constexpr uint32_t FLAG_MIDDLE = 0x10000000u;      // made with its first unit mid-area
constexpr uint32_t FLAG_MARK = 0x08000000u;        // collector's mark
constexpr uint32_t FLAG_NODE_PINNED = 0x04000000u; // collector: the node may not move
constexpr uint32_t FLAG_PINNED = 0x02000000u;      // collector: the buffer may not move
constexpr uint32_t FLAG_BIG = 0x01000000u;         // big series, outside the frames
constexpr uint32_t FLAG_TABLE_RECORD = 0x00800000u; // a hash table's record: marks its parts
constexpr uint32_t FLAG_STACK_CONTEXT = 0x00400000u;
constexpr uint32_t FLAG_COMPLEMENTED = 0x00080000u;
// A block of the library's source, set once at start-up: the interpreter's trace
// events from it are not delivered, as library code counts as compiled. Copies
// carry it, as library functions often run a copy of their own code.
constexpr uint32_t FLAG_LIBRARY = 0x00040000u;
constexpr uint32_t FLAG_OWNED = 0x00020000u;
constexpr uint32_t FLAG_FIELDS_OWNED = 0x00010000u;
// A fixed area (the value and frame stacks): never moves, never dies, not counted
// in the memory the budget holds.
constexpr uint32_t FLAG_FIXED = 0x00100000u;
// A buffer of the old region (see above): made before start-up ended, it keeps
// FLAG_MARK across cycles.
constexpr uint32_t FLAG_OLD = 0x40000000u;
// An old buffer whose node is on the remembered list: marked from there, with its
// cells, at every cycle.
constexpr uint32_t FLAG_REMEMBERED = 0x00200000u;
// Bits that live only during a collection and are never copied to a new buffer.
constexpr uint32_t FLAG_COLLECTOR_BITS = FLAG_MARK | FLAG_NODE_PINNED | FLAG_PINNED;
// The bits of this buffer alone: never copied to a new buffer, nor taken by one
// that succeeds it.
constexpr uint32_t FLAG_OWN_BITS = FLAG_COLLECTOR_BITS | FLAG_FIXED | FLAG_OLD | FLAG_REMEMBERED;
// Bits about a buffer's own storage (its unit, where it lives, how it was made):
// a buffer that takes over a series keeps its own and takes every other bit, which
// says what the series is (owned, library code, a table record ...), from the
// buffer it succeeds.
constexpr uint32_t FLAG_STORAGE_BITS =
    FLAG_UNIT_MASK | FLAG_IN_USE | FLAG_ALLOCATED | FLAG_MIDDLE | FLAG_BIG | FLAG_OWN_BITS;

constexpr uint32_t BUFFER_OVERHEAD = sizeof(SeriesBuffer);
// Link values below the first registry id.
constexpr uint32_t LINK_NONE = 0;
constexpr uint32_t LINK_RAN_ONCE = 1;
constexpr uint32_t LINK_FIRST_ID = 2;
// The link of a context's values block (runtime/core/context.h), above every id
// the registry hands out: a writer that drops it bumps binding_version, so a cached
// slot or callee of the context is looked up again (runtime/core/binding.h).
constexpr uint32_t LINK_CONTEXT_VALUES = 0xFFFFFFFFu;
// A block the interpreter builds nothing from while its cells stay as they are (it
// runs them its general way): no registry entry, dropped like any other link.
constexpr uint32_t LINK_GENERAL = 0xFFFFFFFEu;
// An old buffer of cells with nothing derived from it (the old region, above): it
// reads as LINK_NONE to whoever derives things, and the barrier of its first writer
// remembers it.
constexpr uint32_t LINK_OLD = 0xFFFFFFFDu;
inline bool nothing_derived(uint32_t link) { return link == LINK_NONE || link == LINK_OLD; }
// The text hash kept in a text buffer's link (see SeriesBuffer), 0 when none. Kept
// through a const buffer: it is no change of the text, as a prepared form is none
// of a block.
inline uint32_t kept_text_hash(const SeriesBuffer* b) { return b->link; }
inline void keep_text_hash(const SeriesBuffer* b, uint32_t hash) {
  const_cast<SeriesBuffer*>(b)->link = hash;
}
constexpr uint32_t MAX_FRAME_SIZE = 0x200000;      // also the big-series threshold
constexpr uint32_t DEFAULT_FRAME_SIZE = 0x100000;
// A frame with less free than 5% of a default frame (rounded down) is not reused.
constexpr uint32_t MIN_REUSABLE_ROOM = DEFAULT_FRAME_SIZE / 20;
constexpr uint32_t MAX_DATA_SIZE = 0x7FFFFFF0u;    // largest buffer data size
// A cycle's budget is the memory held after it divided by BUDGET_SHARE, at least
// MIN_BUDGET; while the memory held grows, at least GROWTH_BUDGET times what it grew
// by since the cycle before, up to the memory held divided by GROWING_SHARE (see
// above). Start-up runs against a budget of its own. bench/README.md ("A budget of
// what a cycle can free") gives the curve they were chosen from.
constexpr size_t BUDGET_SHARE = 4;
constexpr size_t MIN_BUDGET = size_t(1) << 20;
constexpr size_t GROWTH_BUDGET = 2;
constexpr size_t GROWING_SHARE = 2;
// A cycle marks the young data (what is held beyond the old region): the budget is
// at least that much, so that the memory taken pays for the marking it causes, up
// to YOUNG_FLOOR, and beyond it the young data divided by YOUNG_SHARE (see above).
// Marking costs by the series and their cells, not by their bytes: the young data
// counts at most MARKED_BYTES_PER_SERIES for each young series (a small block or
// string with its header and node), so that one large text or binary raises no
// budget.
constexpr size_t YOUNG_FLOOR = size_t(2) << 20;
constexpr size_t YOUNG_SHARE = 2;
constexpr size_t MARKED_BYTES_PER_SERIES = 64;
constexpr size_t START_UP_BUDGET = size_t(4) * MAX_FRAME_SIZE;

constexpr uint32_t NODE_FRAME_CAPACITY = 10000;
constexpr uint32_t NODE_FRAME_SHIFT = 14;
constexpr uint32_t NODE_FRAME_STRIDE = 1u << NODE_FRAME_SHIFT;
constexpr uint32_t MAX_NODE_FRAMES = 3u << 12;   // 12288 frames, 1.5 GiB of slots
constexpr size_t NODE_FRAME_BYTES = size_t(NODE_FRAME_STRIDE) * sizeof(uintptr_t);
constexpr size_t MAX_NODE_REGION_BYTES = MAX_NODE_FRAMES * NODE_FRAME_BYTES;
// The fewest frames a region may have: two to start with.
constexpr uint32_t MIN_NODE_FRAMES = 2;
// See above: the first frame's number, and so the first ref.
constexpr uint32_t FIRST_NODE_FRAME = 1u << 14;
constexpr uint32_t NODE_REF_BASE = FIRST_NODE_FRAME << NODE_FRAME_SHIFT;
constexpr uint64_t NODE_REF_END = uint64_t(FIRST_NODE_FRAME + MAX_NODE_FRAMES) << NODE_FRAME_SHIFT;
static_assert(NODE_REF_BASE >= (1u << 28), "refs above every count C++ code keeps");
static_assert(NODE_REF_END * 8 <= 0xE0000000u,
              "ref * 8 fits in a 4-byte word and reads as no small negative integer there");

// Spare node frames (see above) go back after this many cycles untaken: enough
// that a workload whose garbage takes a frame or two more in one cycle than in
// the next keeps them, as few that a program whose garbage shrank gives them back
// soon.
constexpr uint32_t SPARE_NODE_FRAME_CYCLES = 4;
// Slot pages are made present this many slots at a time (32 KB).
constexpr uint32_t NODE_FILL_SLOTS = 4096;

struct NodeFrame {
  NodeFrame* next;
  NodeFrame* prev;
  uint32_t number;         // frame number, from FIRST_NODE_FRAME: refs are number << NODE_FRAME_SHIFT | slot
  uint32_t capacity;
  uint32_t free_head;      // 1-based slot index of the first freed node, 0 when none
  uint32_t untouched;      // slots from here up are free and not on the free list
  uint32_t filled;         // slot pages present below this slot index
  uint32_t in_use;
  uint32_t previous_in_use;
  uint32_t history;        // one bit per collection: in-use count unchanged
  uint32_t release;        // set when the collector emptied the frame into others
  uint32_t spare;          // left empty by a cycle, kept for the next nodes
  uint64_t emptied_at;     // a spare frame: root.cycles_ended when it was emptied

  bool has_free_node() const { return free_head != 0 || untouched < capacity; }
};

struct SeriesFrame {
  SeriesFrame* next;       // next frame, higher address
  SeriesFrame* prev;
  size_t size;             // bytes of the frame allocation
  uint8_t* top;            // next free byte
  uint8_t* end;            // just past the data area
  uint8_t* filled;         // pages present up to here: start-up fills them ahead of top
  uint64_t emptied_at;     // a spare frame (see above): root.cycles_ended when it was emptied
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct BigSeries {
  BigSeries* next;
  size_t alloc_size;       // bytes of the page allocation
  size_t size;             // bytes asked for (header + data)
  SeriesBuffer* buffer() { return reinterpret_cast<SeriesBuffer*>(this + 1); }
};

// The mapping of a freed big series or series frame, kept for the next one.
struct KeptMapping {
  void* address;
  size_t bytes;            // bytes of the page allocation
  uint64_t cycle;          // root.cycles_ended when it was kept
};
constexpr uint32_t KEPT_MAPPINGS = 8;

// The memory root: every frame list and the sizes that drive frame creation.
struct MemoryRoot {
  size_t total = 0;                     // bytes of frames and big series in use
  NodeFrame* node_head = nullptr;
  NodeFrame* node_tail = nullptr;
  NodeFrame* node_current = nullptr;
  SeriesFrame* series_head = nullptr;
  SeriesFrame* series_current = nullptr;
  SeriesFrame* series_tail = nullptr;
  uint32_t default_frame_size = DEFAULT_FRAME_SIZE;
  uint32_t current_frame_size = DEFAULT_FRAME_SIZE;
  uint32_t max_frame_size = MAX_FRAME_SIZE;
  BigSeries* big_head = nullptr;
  size_t fixed_bytes = 0;               // bytes of the fixed areas (the stacks) in total
  size_t live_bytes = 0;                // what the last cycle kept: its buffers (fixed
                                        // areas aside) and node slots in use; at the
                                        // end of start-up, all it made
  size_t taken_since_cycle = 0;         // bytes of frames and big series made, and of big
                                        // series grown, since the last cycle
  size_t outside_bytes = 0;             // bytes other modules hold outside the frames
  size_t outside_at_cycle = 0;          // outside_bytes when the last cycle ended
  size_t held_at_cycle = 0;             // held_bytes() when the last cycle ended
  size_t grown_at_cycle = 0;            // what the memory held grew by from the cycle
                                        // before to the last (start-up's whole heap
                                        // after start_budget: the first cycle's growth
                                        // counts)
  size_t old_bytes = 0;                 // bytes of the old region's buffers when made
  size_t old_series = 0;                // and their count
  size_t live_nodes = 0;                // nodes in use after the last cycle
  size_t room_at_cycle = 0;             // the room of the frames and the holes the last
                                        // cycle left: what allocation fills before it
                                        // takes memory
  size_t cycle_budget = START_UP_BUDGET; // what the memory taken may reach before the
                                        // next cycle (taken_bytes)
  bool cycle_due = false;               // the memory held outside passed the budget: the
                                        // next series allocation collects
  size_t outside_counted = 0;           // all the growth of outside_bytes the budgets
                                        // counted (the collector's figures)
  KeptMapping kept[KEPT_MAPPINGS] = {}; // the first kept_count are kept mappings
  uint32_t kept_count = 0;
  size_t kept_bytes = 0;                // bytes of the kept mappings (not in total)
  SeriesFrame* spare_frames = nullptr;  // emptied frames kept with their pages, linked by next
  size_t spare_bytes = 0;               // bytes of the spare frames (not in total)
  size_t spare_node_bytes = 0;          // slot bytes of the spare node frames (not in total)
  uint64_t cycles_ended = 0;
};

namespace memory {

extern MemoryRoot root;

// The collector sits above the memory manager: its init installs it here, and
// allocation runs it through these (null: nothing collects).
struct Collection {
  void (*collect)() = nullptr;                           // the frames are full, or big
                                                         // series passed their budget
  void (*before_allocation)(uint64_t count) = nullptr;   // every series allocation, numbered,
                                                         // while a test mode (which may
                                                         // collect there) is on
  bool stress = false;    // stress mode: a grown big series always moves its pages
  bool poison = false;    // node slots freed now are never handed out again (a stress cycle)
  int held = 0;           // above 0, allocation runs no collection (a walk of the frames)
};
extern Collection collection;
// Told the id whenever a link of LINK_FIRST_ID or more is cleared or its buffer is
// freed or abandoned; the interpreter's registry installs it (null: nobody listens).
extern void (*link_dropped)(uint32_t id);
// Set by the interpreter's registry when what its links name follows node moves
// (its forms rewrite their own node words: collector::on_move): a block whose node
// words the collector rewrites then keeps its link, as a move changes what no cell
// means. Clear: the rewrite drops the link.
extern bool links_follow_moves;
// Verify mode (the interpreter's registry sets it): what a link keeps is checked
// against its buffer whenever it is used, so a writer that missed the barrier is
// caught where it would have given a wrong answer.
extern bool verify_links;
// The binding version (runtime/core/binding.h): kept here so that the barrier and
// the collector, below the context layer, can bump it.
extern uint64_t binding_version;
// Clears the link of a buffer that dies (freed, abandoned): same as clear_link, for
// the places that must say so even where nothing reads the data.
inline void drop_link(SeriesBuffer* b) {
  if (b->link) b->clear_link();
}
// The reserved node-slot region, indexed by NodeRef: the region's start less
// NODE_REF_BASE slots, so that the first ref names its first slot.
extern uintptr_t* node_base;
// Frames the region holds (MAX_NODE_FRAMES, or fewer under an address-space limit:
// platform::reservation_bytes) and its size in bytes.
extern uint32_t node_frame_limit;
extern size_t node_region_bytes;

inline uintptr_t& node_slot(NodeRef ref) { return node_base[ref]; }
inline uintptr_t node_region_start() { return reinterpret_cast<uintptr_t>(node_base + NODE_REF_BASE); }
// The position of a ref's frame among the region's frames (what tables kept per
// frame are indexed by); MAX_NODE_FRAMES or more for a ref below or above them all.
inline uint32_t node_frame_index(NodeRef ref) { return (ref >> NODE_FRAME_SHIFT) - FIRST_NODE_FRAME; }
inline uint32_t node_frame_index(const NodeFrame* f) { return f->number - FIRST_NODE_FRAME; }
// Whether a ref falls in the region at all (the slot may be free or not yet made).
inline bool in_node_region(NodeRef ref) { return ref - NODE_REF_BASE < node_region_bytes / sizeof(uintptr_t); }
inline uintptr_t* node_frame_slots(const NodeFrame* f) {
  return node_base + (size_t(f->number) << NODE_FRAME_SHIFT);
}
inline bool node_is_free_slot(uintptr_t v) { return (v & 1) != 0; }

// What a slot freed by the collector holds in stress mode: such a slot is never
// handed out again, and the value is a non-canonical address, so the first use of a
// stale NodeRef faults in any build instead of reading whatever node took the slot.
// It is odd, so every test for a free slot sees it as free.
constexpr uintptr_t POISONED_SLOT = 0xDEAD0000DEAD0001u;

// Checked builds (the sanitizer builds, or ZOL_CHECKED) trap on a ref whose slot is
// free or not yet given a buffer. The trap takes no argument on purpose: handing
// the ref to a reporting call would make the compiler keep the ref itself alive
// across calls, which is the very form the native stack scan recognises, and so
// hide the fault being looked for.
inline SeriesBuffer* buffer_of(NodeRef ref) {
  uintptr_t v = node_base[ref];
#if defined(ZOL_CHECKED)
  if (v == 0 || node_is_free_slot(v)) __builtin_trap();
#endif
  return reinterpret_cast<SeriesBuffer*>(v);
}
// Whether b is still the buffer its node names (not abandoned, node not freed).
// Reads the slot unchecked: the collector asks this of dead buffers.
inline bool holds_its_node(const SeriesBuffer* b) {
  return b->node && node_base[b->node] == reinterpret_cast<uintptr_t>(b);
}
inline void set_buffer(NodeRef ref, SeriesBuffer* b) {
  node_base[ref] = reinterpret_cast<uintptr_t>(b);
}
// The frame at each index (node_frame_index; null where none is), and which
// indexes have one: the stack scan asks about every word it reads, and the small
// table answers most of them without touching the pages of the large one.
extern NodeFrame* frames_by_number[MAX_NODE_FRAMES];
extern std::bitset<MAX_NODE_FRAMES> frame_numbers_in_use;
// Only slots below the bump index were ever handed out: one at or above it names no
// node, whatever the slot holds. nullptr for refs outside any frame (a ref below the
// first frame wraps to an index past the limit). Inline: the marking asks it of
// every reference it follows.
inline NodeFrame* node_frame_of(NodeRef ref) {
  uint32_t index = node_frame_index(ref);
  if (index >= node_frame_limit || !std::as_const(frame_numbers_in_use)[index]) return nullptr;
  NodeFrame* f = frames_by_number[index];
  if (!f || (ref & (NODE_FRAME_STRIDE - 1)) >= f->untouched) return nullptr;
  return f;
}
// ref names a used node of a live frame.
inline bool is_live_node(NodeRef ref) {
  return node_frame_of(ref) && node_base[ref] != 0 && !node_is_free_slot(node_base[ref]);
}

void init();
bool initialized();

// Page allocations for frames; the size is rounded up to whole pages. A refused
// request gives back the kept mappings, then runs a cycle (outside one), then
// raises the internal no-memory error. They go back through the kept mappings (a
// freed frame or big series may serve the next one).
void* alloc_frame(size_t bytes, size_t* rounded, platform::PageFill fill = platform::PageFill::ON_TOUCH,
                  platform::HugePages huge = platform::HugePages::WHEN_LARGE);
// The try_ forms answer nullptr instead of raising: the collector, which must
// never raise, does without what they could not make.
void* try_alloc_frame(size_t bytes, size_t* rounded, platform::PageFill fill,
                      platform::HugePages huge = platform::HugePages::WHEN_LARGE);

NodeFrame* new_node_frame(uint32_t capacity);
NodeFrame* try_new_node_frame(uint32_t capacity);
NodeRef alloc_node();
NodeRef alloc_node_in(NodeFrame* f);     // f must have a free node
void free_node(NodeRef ref);
// A free slot holds the 1-based index of the next free slot of its frame (0: none),
// shifted left and odd (node_is_free_slot).
inline uint32_t free_slot_word(uint32_t next_index) { return (next_index << 1) | 1u; }
// Puts a used slot of f on its free list (or poisons it: see POISONED_SLOT).
inline void release_slot(NodeFrame* f, NodeRef ref) {
  f->in_use--;
  if (collection.poison) {
    node_base[ref] = POISONED_SLOT;   // never reused
    return;
  }
  node_base[ref] = free_slot_word(f->free_head);
  f->free_head = (ref & (NODE_FRAME_STRIDE - 1)) + 1;
}
// free_node of a node known to be in use, whose buffer still names it: the sweep of
// dead buffers frees millions, inline, and asks nothing free_node asks of any ref.
inline void free_node_in_use(NodeRef ref) {
  ZOL_ASSERT(node_frame_of(ref) && node_base[ref] && !node_is_free_slot(node_base[ref]));
  release_slot(frames_by_number[node_frame_index(ref)], ref);
}
void free_node_frame(NodeFrame* f);
// After a collection: frees node frames emptied by the collector, keeps those left
// with no node in use spare (see above) while they fit the bound, gives back the
// spare ones not taken for SPARE_NODE_FRAME_CYCLES cycles, records each frame's
// history and picks the current frame again. Stress mode keeps no spare frame.
void trim_node_frames();

// Bytes that may still be carved from the frame: all its free space but the last
// 8 bytes (see above). Buffer lengths and frame ends are multiples of 8.
inline size_t frame_room(const SeriesFrame* f) {
  size_t free = size_t(f->end - f->top);
  return free > sizeof(uintptr_t) ? free - sizeof(uintptr_t) : 0;
}

// A frame of the current size (which then doubles, up to the largest), or near a
// limit the largest smaller one that still holds `needed` bytes.
SeriesFrame* new_series_frame(uint32_t needed = 0);
// A frame of a fixed size, no growth; AT_ONCE for a frame about to be filled
// (the collector's stress mode moves every buffer into fresh frames).
SeriesFrame* new_series_frame_of(uint32_t data_size,
                                 platform::PageFill fill = platform::PageFill::ON_TOUCH);
SeriesFrame* try_new_series_frame_of(uint32_t data_size, platform::PageFill fill);
SeriesFrame* find_series_frame(uint32_t bytes);
void free_series_frame(SeriesFrame* f);

// Holes. The gap a cycle leaves in front of a buffer it may not move (pinned)
// becomes a dead filler. Allocation takes from those fillers, from their start,
// when the current frame has no room, before it looks for another frame with room,
// makes a new frame or runs a cycle: left there,
// a hole of up to a frame's size sat unused until the next cycle, beside pinned
// blocks that a program's loops hold at every cycle (a shortest-path search lost
// up to 6 MB so). Holes smaller than MIN_HOLE are left alone. The compaction
// forgets the last cycle's holes when it begins, and hands over each new one as it
// writes its filler.
constexpr size_t MIN_HOLE = 256;
size_t room_in_holes();   // the bytes the listed holes still have
void forget_holes();
void add_hole(uint8_t* from, uint8_t* to);
// A dead filler header over [from, to) (at least BUFFER_OVERHEAD bytes, a multiple
// of 8), its data poisoned: the frame stays walkable.
void write_filler(uint8_t* from, uint8_t* to);

// Where a big series' pages come from: a kept mapping (old data) when one is
// kept, or fresh pages, which read as zero and take memory only once touched.
// SPARSE is fresh pages for a series used only near its start (the stacks), which
// asks for no huge pages: each would make 2 MB resident for a few cells.
enum class BigPages { ANY, FRESH, SPARSE };

// Buffers. `offset` is the byte offset of the first used unit, or -1 for the middle
// of the data area. Allocation may run the collector and never clears the data.
SeriesBuffer* alloc_series_buffer(int64_t units, uint32_t unit, int32_t offset,
                                  BigPages pages = BigPages::ANY);
NodeRef alloc_series(int64_t units, uint32_t unit, int32_t offset, BigPages pages = BigPages::ANY);
NodeRef alloc_cells(int64_t n);
NodeRef alloc_unset_cells(int64_t n);
NodeRef alloc_bytes(int64_t n);
NodeRef alloc_bytes_filled(int64_t n, uint8_t byte);
// `units` units of `unit` bytes, all 0. A big series comes from fresh pages (never
// a kept mapping), which are zero already: they are left untouched, so the system
// commits them only as they are written (a store that a failing decoder never
// fills costs nothing).
NodeRef alloc_zeroed(int64_t units, uint32_t unit);
NodeRef alloc_codepoints(int64_t n, uint32_t unit);
// A buffer that never moves for the life of the run (the value and frame stacks),
// on fresh pages of the small size (BigPages::SPARSE).
NodeRef alloc_fixed_cells(int64_t n);

void set_series_flag(NodeRef ref, uint32_t bits);

// Expansion gives the node a new, larger buffer and abandons the old one. A size of
// 0 doubles the data size. The copying forms move the used data to the start of the
// new buffer. Callers continue with the returned buffer.
SeriesBuffer* expand_series(SeriesBuffer* buffer, int64_t new_size);
SeriesBuffer* expand_series_copy(SeriesBuffer* buffer, int64_t new_size);
SeriesBuffer* expand_series_filled(SeriesBuffer* buffer, int64_t new_size, uint8_t byte);

// Hands the donor's buffer to the target, as though the target had been rewritten
// in place: every cell naming the target sees the donor's content at once (its
// unit, offset and tail), and keeps its index. The two nodes exchange buffers: the
// donor keeps the target's old buffer, emptied, which dies with the donor (the
// collector frees it; nothing is copied). What each series is stays with its node:
// the bits outside FLAG_STORAGE_BITS do not move. Both buffers lose their links,
// as the cells under each node changed. The caller keeps the units compatible
// (text and bytes among themselves, cells with cells). Answers the target's new
// buffer.
SeriesBuffer* adopt_buffer(NodeRef target, NodeRef donor);

NodeRef copy_series(SeriesBuffer* buffer);

void fill(uint8_t* from, uint8_t* to, uint8_t byte);

// A big series of `bytes` (header and data); its mapping is kept when freed.
SeriesBuffer* alloc_big_series(size_t bytes, BigPages pages = BigPages::ANY);
void free_big_series(SeriesBuffer* buffer);
bool is_big(const SeriesBuffer* b);
// For a series about to be written through (a block made for n values, the
// pieces of a split): a big one has its pages made present in one call rather
// than a fault each as the writes reach them. Only its first PRESENT_AT_MOST
// bytes: a program that asks for far more than it fills (`make binary!` of a
// gigabyte as a reserve) takes the rest only as it writes there.
constexpr size_t PRESENT_AT_MOST = size_t(64) << 20;
inline void make_present(SeriesBuffer* b) {
  if (is_big(b)) platform::fill_pages(b->raw_data(), b->size < PRESENT_AT_MOST ? b->size : PRESENT_AT_MOST);
}
// After marking: frees every unmarked big series with its node; the others lose
// the collector's bits. Answers the bytes of those it keeps, fixed areas aside.
size_t sweep_big_series();
// At the end of a cycle that kept `live_series` bytes of buffers (fixed areas
// aside): the program holds those and its node slots in use (root.live_bytes),
// and the budget starts again (reset_cycle_budget).
void end_cycle(size_t live_series);
// The budget rule as a function of what it reads: the memory held after this cycle,
// after the cycle before, and the old region's bytes (memory.h's notes above).
struct BudgetInputs {
  size_t held = 0;
  size_t held_before = 0;
  size_t taken = 0;
  size_t old = 0;
  size_t series = 0;       // nodes in use
  size_t old_series = 0;   // nodes of the old region
  size_t grown_before = 0; // what the memory held grew by from the cycle before that
                           // one to the cycle before: the growth term counts up to
                           // GROWTH_BUDGET times that
};
size_t budget_for(const BudgetInputs& in);
// The memory taken starts counting again, against a budget from the memory held
// (held_bytes), the mappings and spare frames kept since before this cycle began go
// back to the system, and the spare frames beyond the bound too.
void reset_cycle_budget();
// At the end of start-up: the first budget, from what start-up holds, without a
// cycle (start-up's heap is all live).
void start_budget();
// The memory held (what the last cycle kept, and what is held outside the frames),
// and the memory taken since, as the budget counts them (above).
size_t held_bytes();
size_t taken_bytes();

// Memory a module holds outside the series frames, which a cycle may free (flat
// code: a code is freed once the blocks it was made from die): reported as it is
// taken and given back, so that its growth counts in the budget. A growth that
// passes the budget makes the next series allocation collect (no cycle runs
// where the module takes it: it may hold anything).
void took_outside(size_t bytes);
void gave_back_outside(size_t bytes);
// As a cycle begins: the growth of what is held outside until now counts as taken
// (in root.taken_since_cycle), before the cycle frees any of it (flat code's
// sweeper frees the codes of dead blocks); read at its end instead, that growth,
// which sent the cycle, was gone from the count and from the figures.
void begin_cycle();
// Runs now the cycle that making series of `bytes` in all would run, when the
// frames have no room for them: called before a stretch that holds the collector
// off and makes them there. Made with the collector off and no room held, they
// took a new frame where a cycle would have freed room (a map's table rebuilt every
// few cycles grew a cache's heap by a frame each time, its live data unchanged).
void make_room(size_t bytes);
// Gives every kept mapping and spare frame back to the system.
void release_kept_mappings();

// The old region (above). remember puts an old buffer's node on the list (once);
// remembered answers the list. Without memory to list a node the list is lost:
// every cycle then marks the whole region again.
void remember(SeriesBuffer* b);
inline void note_replaced(SeriesBuffer* b) {
  if (b->flags & FLAG_OLD) remember(b);
}
struct Remembered {
  const NodeRef* first;
  const NodeRef* end;
  bool lost;
};
Remembered remembered();
// Empties the list (the old region made anew of everything live: none of it names
// a young series); the buffers' FLAG_REMEMBERED goes as they join.
void forget_remembered();
// The bits a cycle's end clears from a live buffer: an old one keeps its mark.
inline uint32_t bits_cleared_after_cycle(uint32_t flags) {
  return flags & FLAG_OLD ? FLAG_NODE_PINNED | FLAG_PINNED : FLAG_COLLECTOR_BITS;
}

// The room kept for running out of memory: pages mapped and never touched (16 MB,
// or a thirty-second of an address-space limit or of the page layer's limit,
// whichever is less), given back to the system when memory runs out (raising
// no-memory, the C++ allocator's last resort) and taken again at the end of a
// cycle that leaves twice that space free, so that a caught no-memory's handler
// keeps what was given back.
// hold_room answers whether the room is held; release_room whether it was.
constexpr size_t ROOM_SHARE = 4;   // of the reservation share of a limit: 1/32
bool hold_room();
bool release_room();
// From the end of start-up: a failed C++ allocation first takes the room (then
// the kept mappings) before it throws std::bad_alloc.
void serve_new_from_room();

void free_all_frames();

// Per-series helpers used everywhere: reserve room at the tail.
Cell* alloc_tail_cell(NodeRef ref);
uint8_t* alloc_tail_bytes(NodeRef ref, uint32_t n);

// What the collector's figures report (ZOL_GC_STATS=1, runtime/collector), counted
// by the memory manager as it goes.
struct Figures {
  uint64_t holes_reused = 0;        // allocations served from a hole in front of a pinned buffer
  uint64_t hole_bytes_reused = 0;   // and their bytes
  size_t largest_budget = 0;        // the largest budget a cycle set
};
extern Figures figures;
// The live data: the bytes of the buffers in use (fixed areas aside) and of the
// node slots in use.
struct LiveData {
  size_t buffers = 0, node_slots = 0;
};
LiveData live_data();

// Memory statistics. Answers the bytes in use: 8 per used node, the used bytes of
// every series frame and the size of every big series. With mode 2 or more it also
// appends to `result` (a block): a block of [free used capacity] per node frame, a
// block of [free used size] bytes per series frame, a block of big-series sizes,
// then the bytes of all frames and the bytes of tracked allocations.
double stats(NodeRef result, int mode);

}  // namespace memory
}  // namespace zol
