// Mappings of freed big series and series frames kept for the next big allocation
// or frame (spare frames): which one is handed out and how it is fitted to the size asked, fresh pages where zeros are
// needed, the bounds and the release of what is not wanted, stress mode, and
// root.total through all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>

#include "platform/platform.h"
#include "runtime/base/asan.h"
#include "runtime/memory/memory.h"
#include "support.h"

namespace zol {
namespace {

constexpr size_t MB = size_t(1) << 20;

// Holds the collector off (a cycle would age the kept mappings under the test) and
// stress mode off (it keeps nothing), starts and ends with nothing kept, and sets
// the budget, which bounds what is kept, to BUDGET with nothing taken against it.
// The program holds HELD meanwhile, as the last cycle found it, so that the budget
// a cycle's end sets has room for several mappings of a few megabytes.
constexpr size_t BUDGET = 32 * MB;
constexpr size_t HELD = 64 * MB;
class KeptMappings : public ::testing::Test {
 protected:
  void SetUp() override {
    memory::collection.held++;
    was_stress = memory::collection.stress;
    memory::collection.stress = false;
    memory::release_kept_mappings();
    swap_figures();
  }
  void TearDown() override {
    memory::release_kept_mappings();
    swap_figures();
    memory::collection.stress = was_stress;
    memory::collection.held--;
  }
  void swap_figures() {
    std::swap(budget, memory::root.cycle_budget);
    std::swap(taken, memory::root.taken_since_cycle);
    std::swap(held, memory::root.live_bytes);
  }
  bool was_stress = false;
  size_t budget = BUDGET, taken = 0, held = HELD;
};

SeriesBuffer* buf(NodeRef n) { return memory::buffer_of(n); }
BigSeries* big_of(NodeRef n) { return reinterpret_cast<BigSeries*>(buf(n)) - 1; }
void free_big(NodeRef n) {
  memory::free_big_series(buf(n));
  memory::free_node(n);
}
// The pages a big byte series of `data` bytes needs: its headers, the data and the
// 8 bytes past it that keep an end pointer off the next mapping.
size_t pages_for(size_t data) {
  size_t bytes = sizeof(BigSeries) + BUFFER_OVERHEAD + data + sizeof(uintptr_t);
  return (bytes + platform::PAGE_SIZE - 1) / platform::PAGE_SIZE * platform::PAGE_SIZE;
}
bool is_kept(const void* mapping) {
  for (uint32_t i = 0; i < memory::root.kept_count; i++)
    if (memory::root.kept[i].address == mapping) return true;
  return false;
}

// The next big series takes the freed one's pages, with their old bytes (nothing
// clears them): as they are when the mapping is up to a quarter larger than asked,
// its start when it is much larger (the rest stays kept), grown when it is
// smaller. Either way the series may use every byte it asked for, and root.total
// counts the mapping it holds, never one kept.
TEST_F(KeptMappings, TheNextBigSeriesTakesAFreedMappingFittedToItsSize) {
  struct Case { const char* what; size_t first, second; bool same_place, as_it_is, rest_kept; };
  const Case cases[] = {
      {"the same size", 4 * MB, 4 * MB, true, true, false},
      {"a little smaller: served as it is", 4 * MB, 7 * MB / 2, true, true, false},
      {"much smaller: cut from its start", 8 * MB, 5 * MB / 2, true, false, true},
      {"larger: grown", 3 * MB, 6 * MB, false, false, false},
  };
  for (const Case& c : cases) {
    size_t total = memory::root.total;
    NodeRef first = memory::alloc_bytes_filled(int64_t(c.first), 0x5A);
    BigSeries* old_mapping = big_of(first);
    size_t old_bytes = old_mapping->alloc_size;
    EXPECT_EQ(memory::root.total, total + old_bytes) << c.what;
    free_big(first);
    EXPECT_EQ(memory::root.total, total) << c.what << ": a kept mapping is not counted as held";
    EXPECT_EQ(memory::root.kept_count, 1u) << c.what;
    EXPECT_EQ(memory::root.kept_bytes, old_bytes) << c.what;

    NodeRef second = memory::alloc_bytes(int64_t(c.second));
    SeriesBuffer* b = buf(second);
    ASSERT_TRUE(memory::is_big(b)) << c.what;
    size_t bytes = big_of(second)->alloc_size;
    EXPECT_EQ(memory::root.kept_count, c.rest_kept ? 1u : 0u) << c.what;
    EXPECT_EQ(memory::root.kept_bytes, c.rest_kept ? old_bytes - bytes : 0u) << c.what;
    if (c.rest_kept) {
      EXPECT_TRUE(is_kept(reinterpret_cast<uint8_t*>(old_mapping) + bytes)) << c.what;
    }
    EXPECT_EQ(memory::root.total, total + bytes) << c.what;
    EXPECT_EQ(bytes, c.as_it_is ? old_bytes : pages_for(c.second)) << c.what;
    if (c.same_place) {
      EXPECT_EQ(big_of(second), old_mapping) << c.what;
    }
    EXPECT_EQ(b->raw_data()[0], 0x5A) << c.what << ": the old pages, not fresh ones";
    EXPECT_EQ(b->size, c.second) << c.what;
    b->data()[b->size - 1] = 7;   // the whole area is there
    free_big(second);
    memory::release_kept_mappings();
    EXPECT_EQ(memory::root.total, total) << c.what;
  }
}

// Among several kept mappings the best fit serves: the smallest one as large as
// asked, else the largest one, grown. The others stay kept.
TEST_F(KeptMappings, TheBestFittingMappingServes) {
  std::vector<BigSeries*> mappings;
  std::vector<NodeRef> nodes;
  for (size_t size : {3 * MB, 12 * MB, 6 * MB}) {
    nodes.push_back(memory::alloc_bytes(int64_t(size)));
    mappings.push_back(big_of(nodes.back()));
  }
  for (NodeRef n : nodes) free_big(n);
  ASSERT_EQ(memory::root.kept_count, 3u);
  NodeRef five = memory::alloc_bytes(int64_t(5 * MB));
  EXPECT_EQ(big_of(five), mappings[2]) << "the 6 MB mapping, not the 12 MB one";
  NodeRef twenty = memory::alloc_bytes(int64_t(20 * MB));
  EXPECT_EQ(big_of(twenty)->alloc_size, pages_for(20 * MB));
  EXPECT_FALSE(is_kept(mappings[1])) << "the 12 MB mapping was grown for it";
  EXPECT_TRUE(is_kept(mappings[0]));
  EXPECT_EQ(memory::root.kept_count, 1u);
  free_big(five);
  free_big(twenty);
}

// Zeros are never old bytes: alloc_zeroed and the fixed stacks take fresh pages
// even with a dirty mapping of their exact size kept, and leave it kept (each case
// starts a budget of its own, under which both fit).
TEST_F(KeptMappings, ZeroedSeriesNeverTakeAKeptMapping) {
  struct Case { const char* what; int64_t units; uint32_t unit; };
  const Case cases[] = {
      {"bytes", int64_t(4 * MB), 1},
      {"wide units", int64_t(MB), 4},
      {"cells", int64_t(MB / 4), 16},
  };
  for (const Case& c : cases) {
    memory::root.taken_since_cycle = 0;
    NodeRef dirty = memory::alloc_series(c.units, c.unit, 0);
    BigSeries* dirty_mapping = big_of(dirty);
    std::memset(buf(dirty)->data(), 0xC3, buf(dirty)->size);
    free_big(dirty);
    ASSERT_TRUE(is_kept(dirty_mapping)) << c.what;
    NodeRef zeroed = memory::alloc_zeroed(c.units, c.unit);
    SeriesBuffer* z = buf(zeroed);
    ASSERT_TRUE(memory::is_big(z)) << c.what;
    EXPECT_NE(big_of(zeroed), dirty_mapping) << c.what;
    EXPECT_TRUE(is_kept(dirty_mapping)) << c.what;
    const uint8_t* data = std::as_const(*z).data();
    size_t nonzero = 0;
    for (uint32_t i = 0; i < z->size; i++) nonzero += data[i] != 0;
    EXPECT_EQ(nonzero, 0u) << c.what;
    free_big(zeroed);
    memory::release_kept_mappings();
  }
  memory::root.taken_since_cycle = 0;
  NodeRef dirty = memory::alloc_cells(int64_t(MB / 4));
  BigSeries* dirty_mapping = big_of(dirty);
  free_big(dirty);
  NodeRef fixed = memory::alloc_fixed_cells(int64_t(MB / 4));
  EXPECT_NE(big_of(fixed), dirty_mapping) << "fixed cells take fresh pages too";
  EXPECT_TRUE(is_kept(dirty_mapping));
  free_big(fixed);
}

// A mapping kept goes back to the system at the end of the cycle after the one
// that kept it, unless a big series took it before. Under AddressSanitizer its
// pages read as freed while kept.
TEST_F(KeptMappings, AMappingNotWantedForACycleIsReleased) {
  NodeRef n = memory::alloc_bytes(int64_t(3 * MB));
  BigSeries* mapping = big_of(n);
  free_big(n);
#if defined(ZOL_ASAN)
  EXPECT_TRUE(__asan_address_is_poisoned(mapping));
#endif
  memory::reset_cycle_budget();
  EXPECT_TRUE(is_kept(mapping)) << "kept in the cycle that just ended";
  NodeRef taken = memory::alloc_bytes(int64_t(3 * MB));
  EXPECT_EQ(big_of(taken), mapping);
  free_big(taken);
  memory::reset_cycle_budget();
  EXPECT_TRUE(is_kept(mapping)) << "kept again, after the cycle that released unwanted ones began";
  size_t total = memory::root.total;
  memory::reset_cycle_budget();
  EXPECT_EQ(memory::root.kept_count, 0u);
  EXPECT_EQ(memory::root.kept_bytes, 0u);
  EXPECT_EQ(memory::root.total, total) << "releasing a kept mapping changes nothing held";
}

// At most KEPT_MAPPINGS are kept, the newest; together they hold no more than a
// cycle's budget, and a mapping larger than that goes back at once.
TEST_F(KeptMappings, KeptMappingsAreBounded) {
  std::vector<BigSeries*> mappings;
  std::vector<NodeRef> nodes;
  for (uint32_t i = 0; i < KEPT_MAPPINGS + 2; i++) {
    nodes.push_back(memory::alloc_bytes(int64_t(2 * MB)));
    mappings.push_back(big_of(nodes.back()));
  }
  for (NodeRef n : nodes) free_big(n);
  EXPECT_EQ(memory::root.kept_count, KEPT_MAPPINGS);
  EXPECT_FALSE(is_kept(mappings[0]));
  EXPECT_FALSE(is_kept(mappings[1]));
  EXPECT_TRUE(is_kept(mappings.back()));
  EXPECT_LE(memory::root.kept_bytes, BUDGET);

  memory::release_kept_mappings();
  NodeRef big = memory::alloc_bytes(int64_t(BUDGET + 4 * MB));
  free_big(big);
  EXPECT_EQ(memory::root.kept_count, 0u) << "larger than the budget";
}

// The spare node frames count against the bound but are not released to make room
// for a freed big series: when they leave no room even once every kept mapping is
// gone, the mapping goes back to the system (it once took a kept mapping from an
// empty list and wrote past the list). Older kept mappings still give way when that
// is enough.
TEST_F(KeptMappings, SpareNodeFramesLeavingNoRoomSendAFreedMappingBack) {
  struct Case { const char* what; size_t spare_nodes; bool older_kept, older_stays, freed_kept; };
  const Case cases[] = {
      {"no room even with nothing kept", BUDGET - 1 * MB, false, false, false},
      {"no room even once the older mapping went", BUDGET - 1 * MB, true, true, false},
      {"room once the older mapping goes", BUDGET - 3 * MB, true, false, true},
      {"room beside the older mapping", 8 * MB, true, true, true},
  };
  size_t real_spare_nodes = memory::root.spare_node_bytes;
  for (const Case& c : cases) {
    memory::release_kept_mappings();
    NodeRef n = memory::alloc_bytes(int64_t(2 * MB));   // made first: it takes no kept pages
    BigSeries* freed = big_of(n);
    BigSeries* older = nullptr;
    if (c.older_kept) {
      NodeRef o = memory::alloc_bytes(int64_t(2 * MB));
      older = big_of(o);
      free_big(o);
      ASSERT_TRUE(is_kept(older)) << c.what;
    }
    size_t total = memory::root.total - freed->alloc_size;
    memory::root.spare_node_bytes = c.spare_nodes;   // what spare node frames would hold
    free_big(n);
    memory::root.spare_node_bytes = real_spare_nodes;
    EXPECT_EQ(is_kept(freed), c.freed_kept) << c.what;
    if (older) EXPECT_EQ(is_kept(older), c.older_stays) << c.what;
    EXPECT_EQ(memory::root.kept_count, uint32_t(c.freed_kept) + uint32_t(older && c.older_stays)) << c.what;
    size_t kept_sum = 0;
    for (uint32_t i = 0; i < memory::root.kept_count; i++) kept_sum += memory::root.kept[i].bytes;
    EXPECT_EQ(memory::root.kept_bytes, kept_sum) << c.what;
    EXPECT_EQ(memory::root.total, total) << c.what;
  }
}

// Fresh pages taken while something is kept give back as much of it as passes the
// bound together with the memory taken since the last cycle and those pages:
// pages kept for frames are no use to a big series.
TEST_F(KeptMappings, FreshPagesGiveBackWhatPassesTheBound) {
  std::vector<SeriesFrame*> frames;
  for (int i = 0; i < 6; i++) frames.push_back(memory::new_series_frame_of(MAX_FRAME_SIZE));
  for (SeriesFrame* f : frames) memory::free_series_frame(f);
  size_t spare = memory::root.spare_bytes;
  ASSERT_EQ(spare, 6 * frames[0]->size);
  ASSERT_EQ(memory::root.taken_since_cycle, 0u);
  NodeRef zeroed = memory::alloc_zeroed(int64_t(BUDGET - spare + 3 * MB), 1);   // fresh pages
  size_t fresh = big_of(zeroed)->alloc_size;
  size_t over = spare + fresh - BUDGET;
  EXPECT_LE(memory::root.spare_bytes + memory::root.taken_since_cycle, BUDGET);
  EXPECT_LE(spare - memory::root.spare_bytes, over + frames[0]->size)
      << "no more given back than passed the bound";
  free_big(zeroed);
}

bool is_spare(const SeriesFrame* frame) {
  for (const SeriesFrame* f = memory::root.spare_frames; f; f = f->next)
    if (f == frame) return true;
  return false;
}

// An emptied series frame is kept spare and serves the next frame of its size,
// pages and all, and counts in root.total only while it is a frame. Without one, a
// new frame is cut from the start of a larger kept mapping, whose rest stays kept;
// in stress mode it takes fresh pages.
TEST_F(KeptMappings, AnEmptiedFrameServesTheNextFrame) {
  size_t total = memory::root.total;
  SeriesFrame* first = memory::new_series_frame_of(DEFAULT_FRAME_SIZE);
  EXPECT_EQ(memory::root.total, total + first->size);
  memory::free_series_frame(first);
  EXPECT_TRUE(is_spare(first));
  EXPECT_EQ(memory::root.spare_bytes, first->size);
  EXPECT_EQ(memory::root.total, total);
  SeriesFrame* second = memory::new_series_frame_of(DEFAULT_FRAME_SIZE);
  EXPECT_EQ(second, first);
  EXPECT_FALSE(is_spare(first));
  EXPECT_EQ(memory::root.spare_bytes, 0u);
  EXPECT_EQ(memory::root.total, total + second->size);
  EXPECT_EQ(second->top, second->data());
  size_t room = size_t(second->end - second->top);
  ZOL_UNPOISON(second->top, room);   // free frame space is poisoned until allocated
  std::memset(second->top, 0x77, room);   // every byte is its own
  memory::free_series_frame(second);

  memory::release_kept_mappings();
  NodeRef big = memory::alloc_bytes(int64_t(8 * MB));
  BigSeries* mapping = big_of(big);
  size_t mapping_bytes = mapping->alloc_size;
  free_big(big);
  SeriesFrame* frame = memory::new_series_frame_of(MAX_FRAME_SIZE);
  ASSERT_EQ(static_cast<void*>(frame), static_cast<void*>(mapping)) << "the kept pages, not fresh ones";
  EXPECT_EQ(memory::root.total, total + frame->size);
  EXPECT_TRUE(is_kept(reinterpret_cast<uint8_t*>(mapping) + frame->size)) << "the rest stays kept";
  EXPECT_EQ(memory::root.kept_bytes, mapping_bytes - frame->size);
  size_t frame_room = size_t(frame->end - frame->top);
  ZOL_UNPOISON(frame->top, frame_room);
  std::memset(frame->top, 0x77, frame_room);   // every byte is its own
  memory::free_series_frame(frame);

  memory::release_kept_mappings();
  free_big(memory::alloc_bytes(int64_t(8 * MB)));
  memory::collection.stress = true;
  SeriesFrame* fresh = memory::new_series_frame_of(MAX_FRAME_SIZE);
  EXPECT_EQ(memory::root.kept_count, 1u) << "stress mode leaves the kept mapping alone";
  memory::free_series_frame(fresh);
  memory::collection.stress = false;
}

// Beside a large live heap a cycle empties as many frames as the garbage filled,
// and they are kept, without a count: spare frames and kept mappings together hold
// no more than a cycle's budget once the cycle ends, and what a whole cycle did not
// take goes back, so a program that drops a large heap holds nothing spare two
// cycles later.
TEST_F(KeptMappings, SpareFramesAreBoundedByTheBudget) {
  std::vector<SeriesFrame*> frames;
  for (int i = 0; i < 30; i++) frames.push_back(memory::new_series_frame_of(MAX_FRAME_SIZE));
  for (SeriesFrame* f : frames) memory::free_series_frame(f);
  uint32_t spares = 0;
  for (SeriesFrame* f : frames) spares += is_spare(f);
  EXPECT_GT(spares, KEPT_MAPPINGS) << "more than the big series' count";
  EXPECT_LE(memory::root.spare_bytes, BUDGET);

  memory::reset_cycle_budget();   // a budget from what the program holds
  EXPECT_LE(memory::root.spare_bytes + memory::root.kept_bytes, memory::root.cycle_budget)
      << "trimmed to the bound at the cycle's end";
  EXPECT_GT(memory::root.spare_bytes, 0u) << "emptied in the cycle that just ended";
  SeriesFrame* taken = memory::new_series_frame_of(MAX_FRAME_SIZE);
  EXPECT_TRUE(std::find(frames.begin(), frames.end(), taken) != frames.end());
  memory::reset_cycle_budget();
  EXPECT_EQ(memory::root.spare_bytes, 0u) << "not taken for a whole cycle";
  EXPECT_EQ(memory::root.spare_frames, nullptr);
  memory::free_series_frame(taken);
  EXPECT_TRUE(is_spare(taken));
  memory::collection.stress = true;
  SeriesFrame* fresh = memory::new_series_frame_of(MAX_FRAME_SIZE);
  EXPECT_NE(fresh, taken) << "stress mode takes no spare frame";
  memory::free_series_frame(fresh);
  EXPECT_FALSE(is_spare(fresh)) << "and keeps none";
  memory::collection.stress = false;
}

// --- the bound with every kind of spare memory at its limit -----------------------

constexpr size_t NODE_FRAME_SLOT_BYTES = size_t(NODE_FRAME_CAPACITY) * sizeof(uintptr_t);
// The pages of a frame made by new_series_frame_of(MAX_FRAME_SIZE).
constexpr size_t FULL_FRAME_BYTES = MAX_FRAME_SIZE + platform::PAGE_SIZE;

// `count` node frames made and emptied, then kept spare by the trim a cycle ends
// with (frames emptied before the fixture began went back in its set-up).
void keep_spare_node_frames(uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    NodeFrame* f = memory::new_node_frame(NODE_FRAME_CAPACITY);
    memory::free_node(memory::alloc_node_in(f));
  }
  memory::trim_node_frames();
}

// The data bytes of a big byte series whose pages are exactly `mapping` bytes.
int64_t data_for_mapping(size_t mapping) {
  return int64_t(mapping - sizeof(BigSeries) - BUFFER_OVERHEAD - sizeof(uintptr_t)) & ~int64_t(15);
}

size_t kept_total() {
  return memory::root.kept_bytes + memory::root.spare_bytes + memory::root.spare_node_bytes;
}

// What is kept, built in the order a program builds it: the series frames and big
// series are all made first (on fresh pages, nothing being kept yet), then the
// node frames emptied, the frames emptied and the big series freed.
struct SpareMemory {
  uint32_t node_frames = 0;
  uint32_t series_frames = 0;
  std::vector<size_t> kept;   // bytes of the big series freed, oldest first
};
struct MadeSpare {
  std::vector<BigSeries*> kept;   // their mappings, oldest first
};
MadeSpare make_spare(const SpareMemory& spare) {
  MadeSpare made;
  std::vector<SeriesFrame*> frames;
  for (uint32_t i = 0; i < spare.series_frames; i++) frames.push_back(memory::new_series_frame_of(MAX_FRAME_SIZE));
  std::vector<NodeRef> bigs;
  for (size_t bytes : spare.kept) {
    bigs.push_back(memory::alloc_bytes(data_for_mapping(bytes)));
    made.kept.push_back(big_of(bigs.back()));
  }
  keep_spare_node_frames(spare.node_frames);
  for (SeriesFrame* f : frames) memory::free_series_frame(f);
  for (NodeRef n : bigs) free_big(n);
  return made;
}

// A freed big series' mapping is kept only where it fits beside the spare frames of
// both kinds, which never give way to it; older kept mappings do. Each case frees a
// mapping that fills the bound to within a page beside the spare frames, or passes
// it: kept in the first case, given back at once in the second, and what was kept
// before stays as it was. Freeing one that passed with spare node frames beside it
// once released kept mappings until none was left and went on past the empty list.
TEST_F(KeptMappings, AFreedMappingIsKeptOnlyBesideEverySpareFrame) {
  struct Case { const char* what; SpareMemory spare; size_t pages_past; };
  const Case cases[] = {
      {"spare node frames", {20, 0, {}}, 0},
      {"spare node frames, a page past", {20, 0, {}}, 1},
      {"spare node and series frames", {10, 3, {}}, 0},
      {"spare node and series frames, a page past", {10, 3, {}}, 1},
      {"kept mappings make room", {10, 2, {4 * MB, 3 * MB, 5 * MB}}, 0},
      {"kept mappings, a page past", {10, 2, {4 * MB, 3 * MB}}, 1},
  };
  for (const Case& c : cases) {
    size_t frames = c.spare.node_frames * NODE_FRAME_SLOT_BYTES + c.spare.series_frames * FULL_FRAME_BYTES;
    size_t bytes = (BUDGET - frames) / platform::PAGE_SIZE * platform::PAGE_SIZE + c.pages_past * platform::PAGE_SIZE;
    NodeRef freed = memory::alloc_bytes(data_for_mapping(bytes));
    BigSeries* mapping = big_of(freed);
    ASSERT_EQ(mapping->alloc_size, bytes) << c.what;
    MadeSpare made = make_spare(c.spare);
    ASSERT_EQ(memory::root.spare_node_bytes + memory::root.spare_bytes, frames) << c.what;
    ASSERT_EQ(memory::root.kept_count, c.spare.kept.size()) << c.what;
    uint32_t kept_before = memory::root.kept_count;

    free_big(freed);
    bool kept = c.pages_past == 0;
    EXPECT_EQ(is_kept(mapping), kept) << c.what;
    EXPECT_LE(kept_total(), BUDGET) << c.what;
    EXPECT_EQ(memory::root.spare_node_bytes + memory::root.spare_bytes, frames)
        << c.what << ": spare frames never give way to a mapping";
    if (kept) {
      EXPECT_GT(kept_total() + platform::PAGE_SIZE, BUDGET) << c.what << ": the older mappings all made room";
      EXPECT_EQ(memory::root.kept_count, 1u) << c.what;
    } else {
      EXPECT_EQ(memory::root.kept_count, kept_before) << c.what << ": no kept mapping went for it";
      for (BigSeries* old : made.kept) EXPECT_TRUE(is_kept(old)) << c.what;
    }
    memory::release_kept_mappings();
  }
}

// A cycle's end brings what is kept within the bound it sets, which may have fallen
// below what the cycle kept: frames were kept before the cycle knew what the program
// holds, node frames against the bound as it stood. The newest spare series frames
// go first, then the oldest kept mappings, then spare node frames, and no more than
// passes the bound. Sizes are in shares of the bound the cycle's end sets.
TEST_F(KeptMappings, ACycleEndBringsWhatIsKeptWithinTheBound) {
  memory::reset_cycle_budget();
  const size_t next = memory::root.cycle_budget;   // the budget the next end sets too
  struct Case {
    const char* what;
    double node_frames, series_frames;
    std::vector<double> kept;
    uint32_t mappings_left;   // the newest ones
  };
  const Case cases[] = {
      {"kept mappings alone", 0, 0, {0.5, 0.4, 0.3}, 2},
      {"spare node frames alone", 1.3, 0, {}, 0},
      {"series frames first, then the oldest mapping", 0.6, 0.5, {0.4, 0.3}, 1},
      {"then node frames, after every other kind", 1.2, 0.3, {0.3}, 0},
  };
  for (const Case& c : cases) {
    memory::root.cycle_budget = 4 * next;   // the bound as it stood while the cycle kept them
    SpareMemory spare;
    spare.node_frames = uint32_t(c.node_frames * double(next) / NODE_FRAME_SLOT_BYTES);
    spare.series_frames = uint32_t(c.series_frames * double(next) / FULL_FRAME_BYTES + 0.5);
    for (double share : c.kept)
      spare.kept.push_back(size_t(share * double(next)) / platform::PAGE_SIZE * platform::PAGE_SIZE);
    MadeSpare made = make_spare(spare);
    ASSERT_EQ(memory::root.kept_count, spare.kept.size()) << c.what;
    size_t nodes_before = memory::root.spare_node_bytes;

    memory::reset_cycle_budget();
    ASSERT_EQ(memory::root.cycle_budget, next) << c.what;
    EXPECT_LE(kept_total(), next) << c.what;
    EXPECT_EQ(memory::root.kept_count, c.mappings_left) << c.what;
    for (size_t i = 0; i < made.kept.size(); i++)
      EXPECT_EQ(is_kept(made.kept[i]), i + c.mappings_left >= made.kept.size()) << c.what << ": mapping " << i;
    if (memory::root.kept_count < made.kept.size()) {
      EXPECT_EQ(memory::root.spare_bytes, 0u) << c.what << ": series frames go before mappings";
    }
    if (memory::root.spare_node_bytes < nodes_before) {
      EXPECT_EQ(memory::root.kept_count + memory::root.spare_bytes, 0u) << c.what << ": node frames go last";
      EXPECT_GT(kept_total() + NODE_FRAME_SLOT_BYTES, next) << c.what << ": no more than passed the bound";
    }
    memory::release_kept_mappings();
  }
}

// Stress mode keeps its guarantee that a stale pointer into a freed big series
// faults: nothing is kept, nothing kept before is handed out, and the next cycle's
// end releases it.
TEST_F(KeptMappings, StressModeKeepsNothing) {
  NodeRef before = memory::alloc_bytes(int64_t(3 * MB));
  BigSeries* kept = big_of(before);
  free_big(before);
  memory::collection.stress = true;
  NodeRef n = memory::alloc_bytes(int64_t(3 * MB));
  EXPECT_NE(big_of(n), kept);
  EXPECT_TRUE(is_kept(kept));
  free_big(n);
  EXPECT_EQ(memory::root.kept_count, 1u) << "the freed one went back to the system";
  memory::reset_cycle_budget();
  EXPECT_EQ(memory::root.kept_count, 0u);
}

#if !defined(ZOL_ASAN)   // the sanitizer's own reservations do not live under a limit
// The process's mapped bytes, from /proc.
size_t address_space_in_use() {
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * platform::PAGE_SIZE;
}

// Under an address-space limit the kept mappings give way to a new mapping that
// would not fit beside them.
TEST_F(KeptMappings, KeptMappingsGiveWayUnderAnAddressSpaceLimit) {
  free_big(memory::alloc_bytes(int64_t(6 * MB)));   // under the budget
  ASSERT_EQ(memory::root.kept_count, 1u);
  test::ChildResult r = test::run_in_child([] {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = address_space_in_use() + 4 * MB;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return;
    NodeRef fresh = memory::alloc_zeroed(int64_t(5 * MB), 1);   // fresh pages: never the kept one
    std::printf("%u %u", memory::root.kept_count, memory::buffer_of(fresh)->size);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 " + std::to_string(5 * MB));
}
#endif

}  // namespace
}  // namespace zol
