// The memory manager: buffer sizes, offsets, expansion, copying, nodes, big series,
// refusals of impossible sizes, and the cycle run before the collector is held off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "runtime/core/error.h"
#include "runtime/memory/memory.h"
#include "support.h"

namespace zol {
namespace {

SeriesBuffer* buf(NodeRef n) { return memory::buffer_of(n); }

TEST(Memory, AllocationSizesFollowTheRules) {
  struct Case { const char* what; NodeRef node; uint32_t size; uint32_t unit; };
  const Case cases[] = {
      {"bytes 0 means 16", memory::alloc_bytes(0), 16, 1},
      {"5 bytes round up to 16", memory::alloc_bytes(5), 16, 1},
      {"17 bytes round up to 32", memory::alloc_bytes(17), 32, 1},
      {"3 cells are 48 bytes", memory::alloc_cells(3), 48, 16},
      {"codepoints 0 of unit 2 are 8 units", memory::alloc_codepoints(0, 2), 16, 2},
      {"codepoints 0 of unit 4 are 4 units", memory::alloc_codepoints(0, 4), 16, 4},
      {"codepoints 5 of unit 4", memory::alloc_codepoints(5, 4), 32, 4},
  };
  for (const Case& c : cases) {
    SeriesBuffer* b = buf(c.node);
    EXPECT_EQ(b->size, c.size) << c.what;
    EXPECT_EQ(b->unit(), c.unit) << c.what;
    EXPECT_EQ(b->node, c.node) << c.what;
    EXPECT_TRUE(b->flags & FLAG_IN_USE) << c.what;
    EXPECT_TRUE(b->flags & FLAG_ALLOCATED) << c.what;
    EXPECT_EQ(b->offset, b->tail) << c.what << ": new series are empty";
    EXPECT_FALSE(memory::is_big(b)) << c.what;
  }
}

TEST(Memory, MiddleOffsetLeavesRoomAtBothEnds) {
  SeriesBuffer* b = buf(memory::alloc_series(8, 16, -1));
  EXPECT_EQ(b->offset, 64u);
  EXPECT_EQ(b->tail, 64u);
  EXPECT_TRUE(b->flags & FLAG_MIDDLE);
  EXPECT_TRUE(b->flags & FLAG_ALLOCATED);
  SeriesBuffer* odd = buf(memory::alloc_series(3, 16, -1));   // 48 bytes: stays on a cell
  EXPECT_EQ(odd->offset % 16, 0u);
}

TEST(Memory, UnsetCellsFillTheWholeArea) {
  SeriesBuffer* b = buf(memory::alloc_unset_cells(5));
  auto* c = reinterpret_cast<Cell*>(b->data());
  for (uint32_t i = 0; i < b->size / 16; i++) EXPECT_EQ(c[i].header, uint32_t(T_UNSET));
  EXPECT_EQ(b->tail, b->offset);
  SeriesBuffer* f = buf(memory::alloc_bytes_filled(20, 0xAB));
  for (uint32_t i = 0; i < f->size; i++) EXPECT_EQ(f->data()[i], 0xAB);
}

TEST(Memory, BuffersAtTheFrameLimitBecomeBigSeries) {
  // 2 MB minus the header is just under the limit; one more unit reaches it.
  uint32_t just_below = MAX_FRAME_SIZE - BUFFER_OVERHEAD - 16;
  SeriesBuffer* small = buf(memory::alloc_bytes(just_below));
  EXPECT_FALSE(memory::is_big(small));
  NodeRef big_node = memory::alloc_bytes(just_below + 16);
  SeriesBuffer* big = buf(big_node);
  EXPECT_TRUE(memory::is_big(big));
  big->data()[big->size - 1] = 7;                 // the whole area is usable
  memory::free_big_series(big);
  memory::free_node(big_node);
}

TEST(Memory, ExpansionKeepsContentAndNode) {
  for (uint32_t unit : {1u, 2u, 4u, 16u}) {
    NodeRef n = memory::alloc_series(4, unit, 0);
    SeriesBuffer* b = buf(n);
    uint32_t old_size = b->size;
    for (uint32_t i = 0; i < old_size; i++) b->data()[i] = uint8_t(i + 1);
    b->offset = unit;                              // content not at the start
    b->tail = old_size;
    SeriesBuffer* nb = memory::expand_series_copy(b, 0);
    EXPECT_EQ(buf(n), nb);
    EXPECT_EQ(nb->size, old_size * 2) << unit;
    EXPECT_EQ(nb->offset, 0u) << "content moves to the data start";
    EXPECT_EQ(nb->tail, old_size - unit);
    EXPECT_EQ(nb->unit(), unit);
    for (uint32_t i = 0; i < old_size - unit; i++) ASSERT_EQ(nb->data()[i], uint8_t(i + 1 + unit));
  }
}

TEST(Memory, ExpansionToAGivenSizeAndFilled) {
  NodeRef n = memory::alloc_bytes(16);
  SeriesBuffer* b = buf(n);
  std::memset(b->data(), 1, 16);
  b->tail = 16;
  SeriesBuffer* nb = memory::expand_series_filled(b, 64, 9);
  EXPECT_EQ(nb->size, 64u);
  EXPECT_EQ(nb->data()[15], 1);
  EXPECT_EQ(nb->data()[16], 9);
  EXPECT_EQ(nb->data()[63], 9);
  SeriesBuffer* plain = memory::expand_series(nb, 0);
  EXPECT_EQ(plain->size, 128u);
  EXPECT_EQ(plain->tail - plain->offset, 16u) << "length is kept even without the copy";
}

TEST(Memory, ExpansionOfBigSeriesFreesTheOldOne) {
  NodeRef n = memory::alloc_bytes(MAX_FRAME_SIZE);
  SeriesBuffer* b = buf(n);
  b->data()[0] = 42;
  b->tail = 1;
  SeriesBuffer* nb = memory::expand_series_copy(b, 0);
  EXPECT_TRUE(memory::is_big(nb));
  EXPECT_EQ(nb->data()[0], 42);
  EXPECT_EQ(nb->tail, 1u);
  memory::free_big_series(nb);
  memory::free_node(n);
}

int big_series_count() {
  int n = 0;
  for (BigSeries* b = memory::root.big_head; b; b = b->next) n++;
  return n;
}

bool big_list_holds(const SeriesBuffer* buffer) {
  for (BigSeries* b = memory::root.big_head; b; b = b->next)
    if (b->buffer() == buffer) return true;
  return false;
}

uint8_t pattern_byte(uint32_t i) { return uint8_t(i * 7 + 1); }

// A big series grows in its own pages: whatever the unit, offset and new size, the
// content from the offset moves to the data start as after a copy, the node and the
// series' place in the big-series list follow it, and the series listed before and
// after it stay listed and readable.
TEST(Memory, ABigSeriesGrowsKeepingItsContentNodeAndNeighbours) {
  struct Case { const char* what; uint32_t unit; uint32_t offset_units; int64_t new_size; bool filled; };
  const Case cases[] = {
      {"bytes doubled", 1, 0, 0, false},
      {"cells doubled", 16, 0, 0, false},
      {"cells from an offset", 16, 5, 0, false},
      {"bytes to a size not a multiple of 16", 1, 3, int64_t(MAX_FRAME_SIZE) * 3 + 5, false},
      {"wide characters filled past the old size", 4, 2, int64_t(MAX_FRAME_SIZE) * 4, true},
  };
  for (const Case& c : cases) {
    NodeRef before = memory::alloc_bytes_filled(MAX_FRAME_SIZE, 0xB1);
    NodeRef n = memory::alloc_series(MAX_FRAME_SIZE / c.unit, c.unit, 0);
    NodeRef after = memory::alloc_bytes_filled(MAX_FRAME_SIZE, 0xA1);
    int listed = big_series_count();
    SeriesBuffer* b = buf(n);
    ASSERT_TRUE(memory::is_big(b)) << c.what;
    uint32_t old_size = b->size;
    for (uint32_t i = 0; i < old_size; i++) b->data()[i] = pattern_byte(i);
    b->offset = c.offset_units * c.unit;
    b->tail = old_size - c.unit;
    SeriesBuffer* nb = c.filled ? memory::expand_series_filled(b, c.new_size, 0xEE)
                                : memory::expand_series_copy(b, c.new_size);
    uint32_t expected_size = c.new_size ? uint32_t((c.new_size / c.unit * c.unit + 15) / 16 * 16)
                                        : old_size * 2;
    EXPECT_EQ(buf(n), nb) << c.what;
    EXPECT_EQ(nb->node, n) << c.what;
    EXPECT_TRUE(memory::is_big(nb)) << c.what;
    EXPECT_EQ(nb->size, expected_size) << c.what;
    EXPECT_EQ(nb->unit(), c.unit) << c.what;
    EXPECT_EQ(nb->offset, 0u) << c.what;
    EXPECT_EQ(nb->tail, old_size - c.unit - c.offset_units * c.unit) << c.what;
    uint32_t kept = old_size - c.offset_units * c.unit;
    for (uint32_t i = 0; i < kept; i++)
      ASSERT_EQ(nb->data()[i], pattern_byte(i + c.offset_units * c.unit)) << c.what << " at " << i;
    if (c.filled)
      for (uint32_t i = old_size; i < nb->size; i++) ASSERT_EQ(nb->data()[i], 0xEE) << c.what << " at " << i;
    nb->data()[nb->size - 1] = 7;   // the whole new area is usable
    EXPECT_EQ(big_series_count(), listed) << c.what << ": growing adds no series";
    EXPECT_TRUE(big_list_holds(nb)) << c.what;
    for (NodeRef neighbour : {before, after}) {
      EXPECT_TRUE(big_list_holds(buf(neighbour))) << c.what;
      EXPECT_EQ(buf(neighbour)->data()[MAX_FRAME_SIZE - 1], neighbour == before ? 0xB1 : 0xA1) << c.what;
    }
    for (NodeRef freed : {n, before, after}) {
      memory::free_big_series(buf(freed));
      memory::free_node(freed);
    }
    EXPECT_EQ(big_series_count(), listed - 3) << c.what << ": each is found to be freed";
  }
}

TEST(Memory, CopySeriesCopiesFromTheOffset) {
  NodeRef n = memory::alloc_series(8, 4, 0);
  SeriesBuffer* b = buf(n);
  for (uint32_t i = 0; i < 32; i++) b->data()[i] = uint8_t(i);
  b->offset = 8;
  b->tail = 20;
  SeriesBuffer* c = buf(memory::copy_series(b));
  EXPECT_EQ(c->size, 32u);
  EXPECT_EQ(c->unit(), 4u);
  EXPECT_EQ(c->offset, 0u);
  EXPECT_EQ(c->tail, 12u);
  EXPECT_EQ(c->data()[0], 8);
  EXPECT_EQ(c->data()[23], 31);
}

// Adopting hands the built buffer to the target's node as it is (unit, offset,
// tail, big or not); the donor keeps the old buffer, emptied. What each series is
// stays with its node, and both lose what was derived from their cells.
TEST(Memory, AnAdoptedBufferBecomesTheTargetsContent) {
  struct Case { const char* what; int64_t old_units; uint32_t old_unit; int64_t built_units; uint32_t built_unit; };
  const Case cases[] = {
      {"text to wider text", 8, 1, 12, 2},
      {"a big text to a small one", MAX_FRAME_SIZE, 1, 20, 1},
      {"a small text to a big one", 20, 2, MAX_FRAME_SIZE, 2},
      {"cells to cells", 3, 16, 5, 16},
  };
  for (const Case& c : cases) {
    NodeRef target = memory::alloc_series(c.old_units, c.old_unit, 0);
    NodeRef donor = memory::alloc_series(c.built_units, c.built_unit, 0);
    SeriesBuffer* old = buf(target);
    SeriesBuffer* built = buf(donor);
    old->tail = old->size;
    old->flags |= FLAG_OWNED | FLAG_LIBRARY;
    old->link = LINK_RAN_ONCE;
    built->offset = c.built_unit;
    built->tail = built->size;
    for (uint32_t i = 0; i < built->size; i++) built->raw_data()[i] = uint8_t(i * 7);
    built->flags |= FLAG_COMPLEMENTED;
    built->link = LINK_RAN_ONCE;

    EXPECT_EQ(memory::adopt_buffer(target, donor), built) << c.what;
    EXPECT_EQ(buf(target), built) << c.what;
    EXPECT_EQ(built->node, target) << c.what;
    EXPECT_EQ(built->unit(), c.built_unit) << c.what;
    EXPECT_EQ(memory::is_big(built), c.built_units >= MAX_FRAME_SIZE) << c.what;
    EXPECT_EQ(built->offset, c.built_unit) << c.what << ": the content is not moved";
    EXPECT_EQ(built->tail, built->size) << c.what;
    EXPECT_EQ(built->raw_data()[built->size - 1], uint8_t((built->size - 1) * 7)) << c.what;
    EXPECT_EQ(built->flags & (FLAG_OWNED | FLAG_LIBRARY | FLAG_COMPLEMENTED), FLAG_OWNED | FLAG_LIBRARY)
        << c.what << ": the target is still owned library code";

    EXPECT_EQ(buf(donor), old) << c.what;
    EXPECT_EQ(old->node, donor) << c.what;
    EXPECT_EQ(old->unit(), c.old_unit) << c.what;
    EXPECT_EQ(old->length(), 0u) << c.what << ": the donor is left empty";
    EXPECT_EQ(old->flags & (FLAG_OWNED | FLAG_LIBRARY | FLAG_COMPLEMENTED), FLAG_COMPLEMENTED) << c.what;
    EXPECT_EQ(old->link, LINK_NONE) << c.what;
    EXPECT_EQ(built->link, LINK_NONE) << c.what;
    EXPECT_EQ(memory::adopt_buffer(target, target), built) << c.what << ": a series adopting itself";
    EXPECT_EQ(built->tail, built->size) << c.what;
  }
}

TEST(Memory, TailReservationGrows) {
  NodeRef n = memory::alloc_cells(1);
  Cell* first = memory::alloc_tail_cell(n);
  EXPECT_EQ(first->header, uint32_t(T_UNSET));
  first->header = T_INTEGER;
  Cell* second = memory::alloc_tail_cell(n);      // full: doubles
  EXPECT_EQ(second->header, uint32_t(T_UNSET));
  EXPECT_EQ(buf(n)->size, 32u);
  EXPECT_EQ(buf(n)->cells()[0].header, uint32_t(T_INTEGER));
  EXPECT_EQ(buf(n)->length(), 2u);

  NodeRef bytes = memory::alloc_bytes(16);
  memory::alloc_tail_bytes(bytes, 10);
  uint8_t* at = memory::alloc_tail_bytes(bytes, 40);  // larger than the area: 2n
  EXPECT_EQ(buf(bytes)->size, 80u);
  EXPECT_EQ(at, buf(bytes)->data() + 10);
  EXPECT_EQ(buf(bytes)->used_bytes(), 50u);
}

TEST(Memory, NodesAreReusedAfterFree) {
  NodeRef a = memory::alloc_node();
  memory::free_node(a);
  NodeRef b = memory::alloc_node();
  EXPECT_EQ(a, b) << "a freed node is the first to be taken again";
  memory::free_node(b);
  memory::free_node(b);                           // a second free is ignored
  EXPECT_FALSE(memory::is_live_node(b));
  EXPECT_FALSE(memory::is_live_node(0));
  EXPECT_FALSE(memory::is_live_node(0xFFFFFFFFu));
}

TEST(Memory, ManyNodesSpanSeveralFrames) {
  std::vector<NodeRef> nodes;
  for (uint32_t i = 0; i < NODE_FRAME_CAPACITY * 2 + 5; i++) nodes.push_back(memory::alloc_node());
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end()) << "all distinct";
  for (NodeRef n : nodes) {
    memory::set_buffer(n, reinterpret_cast<SeriesBuffer*>(uintptr_t(8)));
    EXPECT_TRUE(memory::is_live_node(n));
  }
  // The stack scan takes every 4-byte word that equals a live ref, or a live ref
  // times 8, for a reference: neither may be a small integer (a count, a length,
  // an index C++ code keeps on the stack), positive or negative, nor the upper half
  // of a user-space address (0x55xx, 0x7fxx), or such a word would keep some node,
  // and all it reaches, alive at random.
  for (NodeRef n : nodes) {
    EXPECT_GE(n, 1u << 28) << n;
    EXPECT_LT(n, 1u << 29) << "ref * 8 fits in a 4-byte word";
    EXPECT_LT(int32_t(n * 8), -(1 << 28)) << n;
  }
  for (uint32_t small : {0u, 1u, 1000u, 0x5600u, 0x7FFFu, 100000u, 10000000u, uint32_t(-8), uint32_t(-100000)})
    EXPECT_FALSE(memory::is_live_node(small) || memory::is_live_node(small >> 3)) << small;
  // Nor a multiple of 16384, as round sizes (1 MB, 8 MB) kept on the stack are.
  for (NodeRef n : nodes) EXPECT_NE(n % NODE_FRAME_STRIDE, 0u) << n;
  for (NodeRef n : nodes) {
    memory::set_buffer(n, nullptr);
    memory::free_node(n);
  }
}

bool resident(const void* at) {
  unsigned char in_core = 0;
  auto page = reinterpret_cast<uintptr_t>(at) & ~uintptr_t(platform::PAGE_SIZE - 1);
  mincore(reinterpret_cast<void*>(page), platform::PAGE_SIZE, &in_core);
  return (in_core & 1) != 0;
}

// The [free used capacity] figures `stats` reports for the last node frame.
std::vector<int32_t> last_node_frame_figures() {
  NodeRef report = memory::alloc_cells(8);
  memory::stats(report, 2);
  const SeriesBuffer* frames = buf(buf(report)->cells()[0].w2);
  const Cell& last = frames->cells()[frames->cell_count() - 1];
  std::vector<int32_t> figures;
  for (const Cell* c = buf(last.w2)->cells(); c < buf(last.w2)->cell_tail(); c++)
    figures.push_back(cell::get_int(c));
  return figures;
}

// A new node frame writes none of its slots ahead: it hands out freed slots first,
// then the next one never handed out, and makes their pages present a stretch at
// a time. A slot beyond the last one handed out is free whatever it holds, to
// every reader; stats counts it free.
TEST(Memory, ANewNodeFrameHandsOutItsSlotsLazily) {
  memory::collection.held++;   // no cycle may meet the made-up buffers below
  NodeFrame* f = memory::new_node_frame(NODE_FRAME_CAPACITY);
  uintptr_t* slots = memory::node_frame_slots(f);
  EXPECT_FALSE(resident(slots + NODE_FILL_SLOTS)) << "the second stretch is not touched";
  auto* fake = reinterpret_cast<SeriesBuffer*>(uintptr_t(64));
  std::vector<NodeRef> refs;
  for (int i = 0; i < 4; i++) {
    refs.push_back(memory::alloc_node_in(f));
    memory::set_buffer(refs.back(), fake);
  }
  EXPECT_EQ(refs[0] & (NODE_FRAME_STRIDE - 1), 1u) << "slot 0 is never handed out";
  for (int i = 1; i < 4; i++) EXPECT_EQ(refs[i], refs[0] + i) << "in order";

  NodeRef beyond = refs[3] + 1;
  slots[beyond & (NODE_FRAME_STRIDE - 1)] = 128;   // what an emptied frame may hold
  EXPECT_FALSE(memory::is_live_node(beyond)) << "above the bump index: free";
  memory::free_node(beyond);
  EXPECT_EQ(f->in_use, 4u) << "freeing a slot never handed out changes nothing";

  memory::free_node(refs[2]);
  memory::free_node(refs[1]);
  EXPECT_EQ(memory::alloc_node_in(f), refs[1]) << "freed slots first, the last freed first";
  EXPECT_EQ(memory::alloc_node_in(f), refs[2]);
  EXPECT_EQ(memory::alloc_node_in(f), beyond) << "then the next slot never handed out";
  memory::set_buffer(refs[1], fake);
  memory::set_buffer(refs[2], fake);
  memory::set_buffer(beyond, fake);

  while ((refs.back() & (NODE_FRAME_STRIDE - 1)) < NODE_FILL_SLOTS) refs.push_back(memory::alloc_node_in(f));
  EXPECT_TRUE(resident(slots + NODE_FILL_SLOTS + NODE_FILL_SLOTS - 1)) << "the second stretch filled at once";
  EXPECT_FALSE(resident(slots + 2 * NODE_FILL_SLOTS)) << "not the third";
  std::vector<int32_t> figures = last_node_frame_figures();
  ASSERT_EQ(figures.size(), 3u);
  EXPECT_EQ(figures[1], int32_t(f->in_use));
  EXPECT_EQ(figures[0], int32_t(NODE_FRAME_CAPACITY - f->in_use)) << "the untouched slots count free";
  EXPECT_EQ(figures[2], int32_t(NODE_FRAME_CAPACITY));
  memory::free_node_frame(f);
  memory::collection.held--;
}

TEST(Memory, ImpossibleSizesRaiseNoMemory) {
  const std::string no_memory = test::error_name(err::internal::NO_MEMORY);
  EXPECT_EQ(test::raised([] { memory::alloc_cells(-1); }), no_memory);
  EXPECT_EQ(test::raised([] { memory::alloc_cells(int64_t(1) << 40); }), no_memory);
  EXPECT_EQ(test::raised([] { memory::alloc_series(0x40000000, 4, 0); }), no_memory);
  EXPECT_EQ(test::raised([] { memory::alloc_bytes(int64_t(MAX_DATA_SIZE) + 1); }), no_memory);
  NodeRef n = memory::alloc_bytes(16);
  EXPECT_EQ(test::raised([&] { memory::expand_series(buf(n), -5); }), no_memory);
  EXPECT_EQ(test::raised([&] { memory::expand_series(buf(n), int64_t(1) << 33); }), no_memory);
  EXPECT_EQ(buf(n)->node, n) << "a refused expansion leaves the series alone";
}

TEST(Memory, FramesStayInAddressOrder) {
  for (int i = 0; i < 4; i++) memory::alloc_bytes(600000);
  for (SeriesFrame* f = memory::root.series_head; f && f->next; f = f->next) EXPECT_LT(f, f->next);
  EXPECT_LE(memory::root.current_frame_size, MAX_FRAME_SIZE);
}

int cycles_asked = 0;
void count_cycle() { cycles_asked++; }

// Every frame made full for the test's length (no allocation runs meanwhile: the
// collection is a counter), then as it was.
struct FramesFull {
  std::vector<std::pair<SeriesFrame*, uint8_t*>> tops;
  FramesFull() {
    for (SeriesFrame* f = memory::root.series_head; f; f = f->next) {
      tops.emplace_back(f, f->top);
      f->top = f->end;
    }
  }
  ~FramesFull() {
    for (auto& [f, top] : tops) f->top = top;
  }
};

// Before a stretch that holds the collector off, make_room runs the cycle its
// series would have run: only when neither the current frame, another frame nor a
// hole has room for them and a new frame would pass the budget with the memory
// taken since the last cycle; where the budget is smaller than a frame, only once
// what was made since that cycle (the room it left and the memory taken) reached
// it. Otherwise they go in the room, or in a new frame the budget allows. With the
// collector held, no cycle at all.
TEST(Memory, MakeRoomRunsTheCycleDueWhenTheFramesAreFull) {
  constexpr size_t KB = 1024, BYTES = 64 * KB;
  struct Case {
    const char* what;
    bool frames_full;
    size_t room_at_cycle, taken, budget;
    int held;
    int cycles;
  } cases[] = {
      {"room in a frame, the budget passed", false, 4096 * KB, 0, 1024 * KB, 0, 0},
      {"frames full, the room left below the budget", true, 512 * KB, 0, 1024 * KB, 0, 0},
      {"frames full, the room left at the budget", true, 1024 * KB, 0, 1024 * KB, 0, 1},
      {"frames full, room and a frame taken past it", true, 200 * KB, 2048 * KB, 1024 * KB, 0, 1},
      {"frames full, the room left past the budget, a new frame within it", true, 5120 * KB, 0, 4096 * KB, 0, 0},
      {"frames full, a budget of frames passed by the next one", true, 0, 3072 * KB, 4096 * KB, 0, 1},
      {"frames full, the collector held", true, 1024 * KB, 0, 1024 * KB, 1, 0},
  };
  MemoryRoot saved = memory::root;
  auto* collect = memory::collection.collect;
  memory::collection.collect = count_cycle;
  memory::forget_holes();
  memory::root.current_frame_size = MAX_FRAME_SIZE;
  SeriesFrame* roomy = memory::new_series_frame_of(uint32_t(4 * BYTES));
  for (const Case& c : cases) {
    cycles_asked = 0;
    memory::root.room_at_cycle = c.room_at_cycle;
    memory::root.taken_since_cycle = c.taken;
    memory::root.outside_at_cycle = memory::root.outside_bytes;
    memory::root.cycle_budget = c.budget;
    memory::root.series_current = roomy;
    memory::collection.held += c.held;
    {
      std::optional<FramesFull> full;
      if (c.frames_full) full.emplace();
      memory::make_room(BYTES);
    }
    memory::collection.held -= c.held;
    EXPECT_EQ(cycles_asked, c.cycles) << c.what;
  }
  memory::collection.collect = collect;
  memory::root.room_at_cycle = saved.room_at_cycle;
  memory::root.taken_since_cycle = saved.taken_since_cycle;
  memory::root.outside_at_cycle = saved.outside_at_cycle;
  memory::root.cycle_budget = saved.cycle_budget;
  memory::root.current_frame_size = saved.current_frame_size;
  memory::root.series_current = saved.series_current;
}

}  // namespace
}  // namespace zol
