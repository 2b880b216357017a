// The collector: what survives a cycle and where it ends up, pinning by the native
// stack, node-frame compaction, statistics, and a randomized heap checked against
// a model across collections at random points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runtime/collector/collector.h"
#include "runtime/collector/collector_internal.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/memory/memory.h"
#include "boot/runtime.h"
#include "runtime/base/system.h"
#include "runtime/core/values.h"
#include "support.h"

namespace zol {
namespace {

SeriesBuffer* buf(NodeRef n) { return memory::buffer_of(n); }

// Zeroes the stack the next calls will take. A new thread may get the stack of one
// that ended (the C library keeps them for reuse), with that thread's words still
// in it: a slot the next frames leave unwritten would be read as a root.
[[gnu::noinline]] void zero_stack_below() {
  char area[64 * 1024];
  std::memset(area, 0, sizeof area);
  asm volatile("" : : "r"(area) : "memory");   // the stores must stay
}

// Runs fn on a thread of its own: its collections see nothing of this thread's
// stack, so exactly the series reachable from the roots survive them.
void on_clean_stack(void (*fn)()) {
  std::thread([fn] {
    zero_stack_below();
    fn();
  }).join();
}

void collect_on_clean_stack() { on_clean_stack([] { collector::collect(); }); }

// Every frame can be walked; every in-use buffer is its node's buffer, brackets
// its content and carries no collector bit.
void expect_heap_consistent() {
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next) {
    uint8_t* p = f->data();
    while (p < f->top) {
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      if (b->flags & FLAG_IN_USE) {
        ASSERT_TRUE(memory::is_live_node(b->node)) << "in-use buffer without a live node";
        ASSERT_EQ(buf(b->node), b);
        ASSERT_LE(b->offset, b->tail);
        ASSERT_LE(b->tail, b->size);
        ASSERT_EQ(b->flags & memory::bits_cleared_after_cycle(b->flags), 0u);
        if (b->flags & FLAG_OLD) ASSERT_NE(b->flags & FLAG_MARK, 0u) << "an old buffer keeps its mark";
      }
      p += BUFFER_OVERHEAD + b->size;
    }
    ASSERT_EQ(p, f->top) << "the last buffer ends at the frame's top";
  }
  for (BigSeries* big = memory::root.big_head; big; big = big->next)
    ASSERT_EQ(big->buffer()->flags & memory::bits_cleared_after_cycle(big->buffer()->flags), 0u);
}

// A buffer address kept where the stack scan does not recognise it.
constexpr uintptr_t HIDE = 0x5A5A5A5A5A5A5A5Au;
[[gnu::noinline]] uintptr_t hidden_address(NodeRef n) { return reinterpret_cast<uintptr_t>(buf(n)) ^ HIDE; }

Cell string_of(const char* text) {
  Cell s;
  string::make_at(&s, 0);
  string::concatenate_literal(&s, text);
  return s;
}

Cell block_cell(NodeRef n) { return Cell{T_BLOCK, 0, n, 0}; }

void append_cell(NodeRef block, const Cell& value) { *memory::alloc_tail_cell(block) = value; }

// Makes garbage so that a cycle has something to reclaim in front of later series.
[[gnu::noinline]] void make_garbage(int n) {
  for (int i = 0; i < n; i++) memory::alloc_bytes(200);
}

TEST(Collector, DisabledCollectorDoesNothing) {
  int saved = collector::enabled;
  collector::enabled = 0;
  uint64_t before = collector::cycles();
  collector::collect();
  collector::collect_moving_all();
  EXPECT_EQ(collector::cycles(), before);
  collector::enabled = saved;
}

// The series a running function holds in a local survives, whatever form the
// local takes; a buffer the stack points into keeps its address.
TEST(Collector, LocalsOfRunningCodeKeepTheirSeries) {
  constexpr int HELD = 16;
  make_garbage(20);
  NodeRef by_node[HELD];
  uintptr_t buffer_before[HELD];
  for (int i = 0; i < HELD; i++) {
    by_node[i] = string_of(std::to_string(i).c_str()).w2;
    buffer_before[i] = hidden_address(by_node[i]);
  }
  Cell by_cell = string_of("held by a cell");
  uint8_t* by_pointer = buf(string_of("held by a data pointer").w2)->head();
  make_garbage(20);

  collector::collect_moving_all();
  collector::collect();

  int moved = 0;
  for (int i = 0; i < HELD; i++) {
    Cell again{T_STRING, 0, by_node[i], 0};
    EXPECT_EQ(string::to_utf8(&again), std::to_string(i));
    moved += hidden_address(by_node[i]) != buffer_before[i];
  }
  // A stray copy of a buffer address on the stack may pin one or two of them.
  EXPECT_GT(moved, HELD / 2) << "series held by their node move, and the node follows";
  EXPECT_EQ(string::to_utf8(&by_cell), "held by a cell");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(by_pointer), 22), "held by a data pointer");
  auto* header = reinterpret_cast<SeriesBuffer*>(by_pointer - BUFFER_OVERHEAD);
  EXPECT_EQ(buf(header->node), header) << "a pointed-at buffer stays where it was";
  expect_heap_consistent();
}

TEST(Collector, PointerIntoABlockKeepsItsChildren) {
  NodeRef block = memory::alloc_cells(4);
  append_cell(block, string_of("child one"));
  append_cell(block, string_of("child two"));
  Cell* cells = buf(block)->cells();
  block = 0;
  make_garbage(10);
  collector::collect_moving_all();
  EXPECT_EQ(string::to_utf8(&cells[0]), "child one");
  EXPECT_EQ(string::to_utf8(&cells[1]), "child two");
  expect_heap_consistent();
}

[[gnu::noinline]] void make_self_block(NodeRef* out) {
  NodeRef b = memory::alloc_cells(2);
  append_cell(b, block_cell(b));
  append_cell(b, string_of("inside"));
  *out = b;
}

TEST(Collector, BlockContainingItselfSurvivesAndDiesOnlyUnreferenced) {
  static NodeRef orphan;                     // not scanned: the block is unreferenced
  make_self_block(&orphan);
  NodeRef kept = 0;
  make_self_block(&kept);
  collector::collect_moving_all();
  collector::collect();
  SeriesBuffer* b = buf(kept);
  ASSERT_EQ(b->length(), 2u);
  EXPECT_EQ(b->cells()[0].w2, kept) << "the inner reference still names the block";
  EXPECT_EQ(string::to_utf8(&b->cells()[1]), "inside");
  collect_on_clean_stack();
  EXPECT_FALSE(memory::is_live_node(orphan) && buf(orphan)->length() == 2 &&
               buf(orphan)->cells()[0].w2 == orphan)
      << "an unreferenced cycle is freed";
  expect_heap_consistent();
}

// A tree of blocks `depth` levels deep, `width` children a level, each block's
// last cell a string naming its path ("r.0.2").
[[gnu::noinline]] NodeRef make_tree(int depth, int width, const std::string& name) {
  NodeRef b = memory::alloc_cells(width + 1);
  for (int i = 0; depth > 0 && i < width; i++) {
    NodeRef child = make_tree(depth - 1, width, name + "." + std::to_string(i));
    append_cell(b, block_cell(child));
  }
  append_cell(b, string_of(name.c_str()));
  return b;
}

// Answers how many blocks of the tree read back as made.
int intact_blocks(NodeRef b, int depth, int width, const std::string& name) {
  SeriesBuffer* buffer = buf(b);
  int children = depth > 0 ? width : 0;
  if (buffer->length() != uint32_t(children + 1)) return 0;
  if (string::to_utf8(&buffer->cells()[children]) != name) return 0;
  int intact = 1;
  for (int i = 0; i < children; i++)
    intact += intact_blocks(buffer->cells()[i].w2, depth - 1, width, name + "." + std::to_string(i));
  return intact;
}

// The marking queue that cannot grow (no memory left for it) leaves marking to
// the slower walk of every marked buffer: a tree wider and deeper than the queue
// comes through whole, moved or not.
TEST(Collector, MarkingGoesOnWhenItsQueueCannotGrow) {
  constexpr int DEPTH = 4, WIDTH = 3, BLOCKS = 1 + 3 + 9 + 27 + 81;
  struct Limit {
    Limit() { collector::detail::queue_limit = 1; }
    ~Limit() { collector::detail::queue_limit = SIZE_MAX; }
  } limit;
  make_garbage(30);
  NodeRef tree = make_tree(DEPTH, WIDTH, "r");
  make_garbage(30);
  collector::collect_moving_all();
  EXPECT_EQ(intact_blocks(tree, DEPTH, WIDTH, "r"), BLOCKS);
  make_garbage(30);
  collector::collect();
  EXPECT_EQ(intact_blocks(tree, DEPTH, WIDTH, "r"), BLOCKS);
  expect_heap_consistent();
}

// Strings "w0".."w<count-1>" appended to the block, each named by two cells of
// it in a row and once more from a second block, so that a node word comes to the
// marking again and again, within a buffer and from another one.
[[gnu::noinline]] void append_named_twice(NodeRef block, NodeRef again, int from, int count) {
  for (int i = from; i < from + count; i++) {
    Cell s = string_of(("w" + std::to_string(i)).c_str());
    append_cell(block, s);
    append_cell(block, s);
    append_cell(again, s);
  }
}

// Answers how many strings of the block read back as made, each in both its cells.
int intact_pairs(NodeRef block, int count) {
  int intact = 0;
  for (int i = 0; i < count; i++) {
    const Cell* pair = buf(block)->cells() + 2 * i;
    std::string want = "w" + std::to_string(i);
    intact += pair[0].w2 == pair[1].w2 && string::to_utf8(&pair[0]) == want;
  }
  return intact;
}

// The marking skips a node word it has followed already in the same cycle: the
// words followed in one cycle are followed again in the next, when they are the
// same nodes (nothing moved) and when nodes made since, in node frames made since,
// take their place.
TEST(Collector, NodeWordsFollowedInACycleAreFollowedAgainInTheNext) {
  constexpr int FIRST = 300, MORE = NODE_FRAME_CAPACITY + 300;   // the second batch opens a frame
  NodeRef block = memory::alloc_cells(2 * (FIRST + MORE));
  NodeRef again = memory::alloc_cells(FIRST + MORE);
  Cell root = block_cell(block), root_again = block_cell(again);
  append_cell(again, root);
  append_named_twice(block, again, 0, FIRST);
  collector::collect();
  collector::collect();
  EXPECT_EQ(intact_pairs(block, FIRST), FIRST);
  make_garbage(30);
  append_named_twice(block, again, FIRST, MORE);
  collector::collect();
  collector::collect_moving_all();
  collector::collect();
  EXPECT_EQ(intact_pairs(block, FIRST + MORE), FIRST + MORE);
  EXPECT_EQ(buf(root_again.w2)->cells()[0].w2, root.w2);
  expect_heap_consistent();
}

TEST(Collector, PinnedBufferStaysWhileOthersSlideAroundIt) {
  make_garbage(30);
  uint8_t* pinned = buf(string_of("pinned in place").w2)->head();
  make_garbage(30);
  NodeRef later = string_of("slides down").w2;
  collector::collect();
  Cell later_cell{T_STRING, 0, later, 0};
  EXPECT_EQ(string::to_utf8(&later_cell), "slides down");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pinned), 15), "pinned in place");
  expect_heap_consistent();
}

[[gnu::noinline]] void make_big_pair(NodeRef* kept_out, NodeRef* dropped_out) {
  uint32_t size = MAX_FRAME_SIZE;
  NodeRef kept = memory::alloc_bytes_filled(size, 0x11);
  *dropped_out = memory::alloc_bytes_filled(size, 0x22);
  *kept_out = kept;
}

TEST(Collector, BigSeriesKeepTheirAddressOrAreFreed) {
  static NodeRef dropped;
  NodeRef kept = 0;
  make_big_pair(&kept, &dropped);
  SeriesBuffer* kept_buffer = buf(kept);
  ASSERT_TRUE(memory::is_big(kept_buffer));
  kept = 0;                                  // only the buffer pointer keeps it now
  collector::collect();
  ASSERT_TRUE(memory::is_live_node(kept_buffer->node));
  EXPECT_EQ(buf(kept_buffer->node), kept_buffer);
  EXPECT_EQ(kept_buffer->data()[MAX_FRAME_SIZE - 1], 0x11);

  collect_on_clean_stack();                  // nothing holds either of them now
  for (BigSeries* b = memory::root.big_head; b; b = b->next)
    EXPECT_NE(b->buffer()->unit(), 1u) << "both byte series are freed";
  // Its node is free, or names another series: node compaction may have moved a
  // live one into the slot.
  EXPECT_FALSE(memory::is_live_node(dropped) && memory::is_big(buf(dropped)) && buf(dropped)->unit() == 1);
}

// After an adoption each node names the other's old buffer: cells follow their
// node through moving cycles, and the old buffer dies with the donor.
TEST(Collector, AnAdoptedBufferLivesUnderItsNewNode) {
  Cell target = string_of("the old text");
  test::HeldCells held(&target);
  {
    Cell big{T_STRING, 0, memory::alloc_bytes(MAX_FRAME_SIZE), 0};
    memory::adopt_buffer(target.w2, big.w2);   // the big buffer takes the text's place
  }
  SeriesBuffer* big_buffer = buf(target.w2);
  ASSERT_TRUE(memory::is_big(big_buffer));
  big_buffer->set_tail(3);
  std::memcpy(big_buffer->head(), "new", 3);
  make_garbage(20);
  collector::collect_moving_all();
  collect_on_clean_stack();
  EXPECT_EQ(string::to_utf8(&target), "new");

  static NodeRef donor;   // not scanned: only the cell below keeps the donor alive
  Cell built = string_of("built apart");
  donor = built.w2;
  memory::adopt_buffer(target.w2, built.w2);
  built = values::none;
  collector::collect_moving_all();
  collect_on_clean_stack();
  EXPECT_EQ(string::to_utf8(&target), "built apart");
  EXPECT_FALSE(memory::is_live_node(donor) && memory::is_big(buf(donor)))
      << "the big buffer went with the donor that kept it";
  expect_heap_consistent();
}

// --- the old region ----------------------------------------------------------------------

// Makes the old region anew of every series in use, as the first cycle after
// start-up does of start-up's heap.
void make_old_now() {
  collector::make_old_region();
  collect_on_clean_stack();
}

// Verify mode on for a test's cycles: each checks that every old buffer that was
// not remembered names only what the cycle marked.
struct Verifying {
  bool was = memory::verify_links;
  Verifying() { memory::verify_links = true; }
  ~Verifying() { memory::verify_links = was; }
};

// A block of one unset cell and room for `room` more.
NodeRef block_with_room(int64_t room) {
  NodeRef n = memory::alloc_unset_cells(1 + room);
  buf(n)->set_tail(sizeof(Cell));
  return n;
}

// Each way C++ code stores into an old series, each into a block of its own (the
// first store remembers a block, so one block would try only the first path):
// through cells(), alloc_tail_cell, cell_tail with set_tail, a range copied in
// through data(), a growth that gives the node a new buffer, an adoption, and a
// text of the region grown into a new buffer. When the cycles run, the new strings
// are held by the old series alone (the cycles read another thread's stack) and
// verify mode checks every old buffer left unremembered; each must read back. A
// collector that walks only the old buffers written since start-up needs every
// one of these paths to tell it so.
TEST(Collector, NewSeriesStoredIntoTheOldRegionSurviveEveryStorePath) {
  struct StorePath {
    const char* text;
    int64_t room;   // free cells the block has
    void (*store)(NodeRef block, const Cell& value);
  };
  static const StorePath paths[] = {
      {"by cells", 0, [](NodeRef n, const Cell& v) { buf(n)->cells()[0] = v; }},
      {"by the tail cell", 1, [](NodeRef n, const Cell& v) { append_cell(n, v); }},
      {"by cell_tail", 1,
       [](NodeRef n, const Cell& v) {
         *buf(n)->cell_tail() = v;
         buf(n)->set_tail(buf(n)->tail + sizeof(Cell));
       }},
      {"by a copied range", 1,
       [](NodeRef n, const Cell& v) {
         std::memcpy(buf(n)->data() + buf(n)->tail, &v, sizeof v);
         buf(n)->set_tail(buf(n)->tail + sizeof(Cell));
       }},
      {"past the room", 0, [](NodeRef n, const Cell& v) { append_cell(n, v); }},
      {"adopted", 0,
       [](NodeRef n, const Cell& v) {
         Cell donor = block_cell(memory::alloc_cells(4));
         test::HeldCells held(&donor);
         append_cell(donor.w2, std::as_const(*buf(n)).cells()[0]);
         append_cell(donor.w2, v);
         memory::adopt_buffer(n, donor.w2);
       }},
  };
  constexpr size_t PATHS = sizeof paths / sizeof paths[0];
  std::vector<Cell> blocks(PATHS + 1, values::none);   // the last holds the text
  test::HeldCells held(blocks.data(), blocks.size());
  for (size_t i = 0; i < PATHS; i++) blocks[i] = block_cell(block_with_room(paths[i].room));
  Cell& holder = blocks[PATHS];   // holds the text, and is never written
  holder = block_cell(block_with_room(0));
  buf(holder.w2)->cells()[0] = string_of("old text");
  make_old_now();
  for (const Cell& b : blocks) ASSERT_NE(buf(b.w2)->flags & FLAG_OLD, 0u);

  Verifying verify;
  for (size_t i = 0; i < PATHS; i++) {
    Cell value = string_of(paths[i].text);
    paths[i].store(blocks[i].w2, value);
  }
  Cell text = std::as_const(*buf(holder.w2)).cells()[0];
  string::concatenate_literal(&text, std::string(600, '!').c_str());   // grows: a new buffer
  EXPECT_EQ(buf(text.w2)->flags & FLAG_OLD, 0u) << "the text's new buffer is young";
  text = values::none;
  make_garbage(50);
  collect_on_clean_stack();
  collector::collect_moving_all();
  make_garbage(50);
  collect_on_clean_stack();
  for (size_t i = 0; i < PATHS; i++) {
    const SeriesBuffer* kept = buf(blocks[i].w2);
    Cell c = kept->cells()[kept->cell_count() - 1];
    EXPECT_EQ(string::to_utf8(&c), paths[i].text);
    memory::Remembered r = memory::remembered();   // the list may grow at any allocation
    EXPECT_EQ(std::count(r.first, r.end, blocks[i].w2), 1) << paths[i].text << ": remembered once";
  }
  Cell grown = std::as_const(*buf(holder.w2)).cells()[0];
  EXPECT_EQ(string::to_utf8(&grown), "old text" + std::string(600, '!'));
  EXPECT_EQ(buf(holder.w2)->flags & FLAG_REMEMBERED, 0u) << "the holder was never written";
  expect_heap_consistent();
}

// An old buffer keeps its mark through the cycles that move it, and is listed once
// however often it is written; what it named when the region was made needs no
// store to stay.
TEST(Collector, AnOldBlockStaysMarkedAndIsRememberedOnce) {
  Cell block = block_cell(block_with_room(8));
  Cell child = string_of("named before");
  buf(block.w2)->cells()[0] = child;
  test::HeldCells held(&block);
  child = values::none;
  make_old_now();
  const uint32_t link = std::as_const(*buf(block.w2)).link;
  EXPECT_EQ(link, LINK_OLD) << "nothing derived from it, so its first writer's barrier trips";
  collector::collect_moving_all();
  collect_on_clean_stack();
  EXPECT_NE(buf(block.w2)->flags & FLAG_MARK, 0u);
  Cell kept = std::as_const(*buf(block.w2)).cells()[0];
  EXPECT_EQ(string::to_utf8(&kept), "named before");

  auto listed = [&block] {
    memory::Remembered r = memory::remembered();
    return std::count(r.first, r.end, block.w2);
  };
  EXPECT_EQ(listed(), 0);
  for (int i = 0; i < 3; i++) append_cell(block.w2, string_of("written"));
  EXPECT_EQ(listed(), 1);
  EXPECT_NE(buf(block.w2)->flags & FLAG_REMEMBERED, 0u);
  expect_heap_consistent();
}

// The stores between start-up's end and the cycle that makes the region pass no
// barrier (nothing is old yet): that cycle finds them in the region's cells. A block
// written then, by each path the rest of the program uses, keeps what it names
// through the cycles that follow, the moving ones too, and only it is remembered.
TEST(Collector, SeriesStoredBeforeTheRegionIsMadeSurviveItsCycles) {
  Verifying verify;
  Cell written = block_cell(block_with_room(2));
  Cell untouched = block_cell(block_with_room(0));
  buf(untouched.w2)->cells()[0] = string_of("named at start-up");
  test::HeldCells held_written(&written);
  test::HeldCells held_untouched(&untouched);
  collect_on_clean_stack();
  collector::make_old_region();
  buf(written.w2)->cells()[0] = string_of("by cells");
  append_cell(written.w2, string_of("by the tail cell"));
  make_garbage(50);
  collect_on_clean_stack();   // makes the region
  ASSERT_NE(buf(written.w2)->flags & FLAG_OLD, 0u);
  ASSERT_NE(buf(untouched.w2)->flags & FLAG_OLD, 0u);
  for (int i = 0; i < 2; i++) {
    make_garbage(50);
    collector::collect_moving_all();
    collect_on_clean_stack();
  }
  const Cell* cells = std::as_const(*buf(written.w2)).cells();
  Cell first = cells[0], second = cells[1];
  EXPECT_EQ(string::to_utf8(&first), "by cells");
  EXPECT_EQ(string::to_utf8(&second), "by the tail cell");
  Cell kept = std::as_const(*buf(untouched.w2)).cells()[0];
  EXPECT_EQ(string::to_utf8(&kept), "named at start-up");
  memory::Remembered r = memory::remembered();
  EXPECT_EQ(std::count(r.first, r.end, written.w2), 1);
  EXPECT_EQ(std::count(r.first, r.end, untouched.w2), 0) << "it names only what is old";
  expect_heap_consistent();
}

// The cycle that makes the region tells a start-up block that names something new
// from one that names only start-up's series, whatever word of the cell holds the
// node and wherever in the block the cell stands. Each holder (made before the
// region, written after) names old series first, then the value of its row.
TEST(Collector, TheRegionRemembersEachStartUpBlockThatNamesANewSeries) {
  Verifying verify;
  // A test mode's cycle between start-up's end and the writes would make the region
  // first, and the barrier, not the walk, would remember every holder.
  test::TestModesOff modes_off;
  Cell old_block = block_cell(block_with_room(0));
  Cell old_text = string_of("old");
  test::HeldCells held_old_block(&old_block);
  test::HeldCells held_old_text(&old_text);
  struct Row {
    const char* what;
    bool young;   // the last value is made after start-up's end
    Cell (*make)();
  };
  const Row rows[] = {
      {"a new block", true, [] { return block_cell(block_with_room(1)); }},
      {"a new string", true, [] { return string_of("new"); }},
      {"a new block in a paren cell", true,
       [] { return Cell{T_PAREN, 0, block_with_room(1), 0}; }},
      {"an integer", false, [] { return values::integer(7); }},
  };
  constexpr size_t ROWS = std::size(rows);
  Cell holders[ROWS];
  for (size_t i = 0; i < ROWS; i++) holders[i] = block_cell(block_with_room(3));
  test::HeldCells held(holders, ROWS);
  collect_on_clean_stack();
  collector::make_old_region();
  Cell made[ROWS];
  for (size_t i = 0; i < ROWS; i++) {
    buf(holders[i].w2)->cells()[0] = old_block;
    append_cell(holders[i].w2, old_text);
    made[i] = rows[i].make();
    append_cell(holders[i].w2, made[i]);
  }
  make_garbage(50);
  collect_on_clean_stack();   // makes the region
  for (int i = 0; i < 2; i++) {
    make_garbage(50);
    collector::collect_moving_all();
    collect_on_clean_stack();
  }
  memory::Remembered r = memory::remembered();
  for (size_t i = 0; i < ROWS; i++) {
    SCOPED_TRACE(rows[i].what);
    ASSERT_NE(buf(holders[i].w2)->flags & FLAG_OLD, 0u);
    EXPECT_EQ(std::count(r.first, r.end, holders[i].w2), rows[i].young ? 1 : 0);
    Cell last = std::as_const(*buf(holders[i].w2)).cells()[2];
    EXPECT_EQ(last.type(), made[i].type());
    if (last.is(T_STRING)) EXPECT_EQ(string::to_utf8(&last), "new");
    if (rows[i].young && !last.is(T_STRING)) {
      EXPECT_TRUE(memory::is_live_node(last.w2));
      EXPECT_EQ(buf(last.w2)->tail, sizeof(Cell)) << "the new block kept its cell";
    }
  }
  expect_heap_consistent();
}

// Verify mode catches a store into an old block that skipped the barrier (raw_data
// is the memory manager's own access), at the next cycle, before the series it
// named is freed.
TEST(Collector, VerifyModeAbortsOnAStoreIntoTheOldRegionThatMissedTheBarrier) {
  EXPECT_DEATH(
      {
        Cell block = block_cell(block_with_room(0));
        test::HeldCells held(&block);
        make_old_now();
        memory::verify_links = true;
        Cell young = string_of("missed");
        std::memcpy(buf(block.w2)->raw_data() + buf(block.w2)->offset, &young, sizeof young);
        young = values::none;
        collect_on_clean_stack();
      },
      "old region: node [0-9]+ was written without the barrier");
}

using test::TestModesOff;

// The garbage a cycle frees in front of a buffer it may not move is a hole: the
// series made next where the current frame has no room are carved from it, and
// live through the cycles that follow (moving ones too) like any other.
TEST(Collector, AHoleInFrontOfAPinnedBufferTakesTheNextSeries) {
  TestModesOff modes;
  make_garbage(300);
  uint8_t* pinned = buf(string_of("pinned in place").w2)->head();
  collector::collect();   // this stack holds the buffer: what died in front of it is a hole
  ASSERT_EQ(std::string(reinterpret_cast<char*>(pinned), 15), "pinned in place");
  size_t room = memory::room_in_holes();
  ASSERT_GE(room, 200 * (BUFFER_OVERHEAD + 208)) << "most of the garbage in front of it";
  uint64_t reused = memory::figures.holes_reused;
  Cell kept = block_cell(memory::alloc_cells(100));
  test::HeldCells held(&kept);
  memory::root.series_current = nullptr;   // the current frame has no room
  for (int i = 0; i < 100; i++) append_cell(kept.w2, string_of(("in a hole " + std::to_string(i)).c_str()));
  EXPECT_GE(memory::figures.holes_reused, reused + 100);
  EXPECT_LT(memory::room_in_holes(), room);
  make_garbage(30);
  collector::collect_moving_all();
  collect_on_clean_stack();
  for (int i = 0; i < 100; i++) {
    Cell c = std::as_const(*buf(kept.w2)).cells()[i];
    EXPECT_EQ(string::to_utf8(&c), "in a hole " + std::to_string(i));
  }
  expect_heap_consistent();
}

constexpr int64_t GARBAGE_BIG = MAX_FRAME_SIZE;

// A live big series the program holds (rooted by a marking callback), whose pages
// are never touched: it raises the cycles' budget to about a quarter of its size,
// for the tests whose sizes in megabytes need more room than the floor. Its end
// lets it die.
NodeRef ballast = 0;
void mark_ballast() { collector::mark_node(ballast); }
struct Ballast {
  explicit Ballast(size_t bytes) {
    ballast = memory::alloc_bytes(int64_t(bytes));
    collector::keep(mark_ballast);
  }
  ~Ballast() {
    collector::unkeep(mark_ballast);
    ballast = 0;
  }
};
constexpr size_t BALLAST = size_t(64) << 20;

// A dead big series, made on a thread of its own: a cycle its allocation runs reads
// that thread's few frames rather than the test's stack, where a stale word left by
// an earlier allocation, or one that only looks like a ref, can keep a dead big
// series alive through every later cycle and raise the budget with it.
void make_big_garbage() { on_clean_stack([] { memory::alloc_bytes(GARBAGE_BIG); }); }

// The data sizes of the big series alive, for a failure to show which one outlived
// its cycles.
std::string big_series_sizes() {
  std::string sizes;
  for (BigSeries* big = memory::root.big_head; big; big = big->next)
    sizes += " " + std::to_string(big->buffer()->size);
  return sizes;
}

// Made on a thread of its own, so that no stale word of this thread's stack keeps
// the series alive once it is dropped.
size_t grown_size = 0;
void grow_a_big_series() {
  NodeRef n = memory::alloc_bytes(GARBAGE_BIG);
  while (memory::buffer_of(n)->size < grown_size) memory::expand_series_copy(memory::buffer_of(n), 0);
}

// The most the memory may reach between cycles: what the last one left held (at
// most BUDGET_SHARE budgets) and one budget taken since, beside the fixed areas.
size_t held_at_most() { return (BUDGET_SHARE + 1) * memory::root.cycle_budget + memory::root.fixed_bytes; }

// Big series lie outside the frames, and run the collector themselves against the
// same count: a big series made or grown collects once the memory taken since the
// last cycle would pass its budget (a share of the memory held after that cycle),
// and not before. So the memory held stays within a budget of what the last cycle
// left, and the budget stays what the live series need, however many big series
// die.
TEST(Collector, BigSeriesCollectOnlyPastTheirBudgetAndStayBounded) {
  TestModesOff modes;
  Ballast room(BALLAST);   // a budget of several big series
  collect_on_clean_stack();
  collect_on_clean_stack();   // the memory held grew no more since the cycle before
  const size_t budget = memory::root.cycle_budget;
  const size_t held = memory::held_bytes();
  EXPECT_EQ(budget, memory::budget_for({held, held, 0, memory::root.old_bytes, memory::root.live_nodes,
                                        memory::root.old_series}))
      << "the budget of what the cycle left held, which grew no more";
  EXPECT_GE(budget, held / BUDGET_SHARE);
  uint64_t cycles = collector::cycles();
  const size_t one = BUFFER_OVERHEAD + GARBAGE_BIG;

  // Up to three allocations short of the budget: a fourth would pass it.
  for (size_t made = 0; made + 4 * one <= budget; made += one) make_big_garbage();
  for (int i = 0; i < 3; i++) make_big_garbage();
  EXPECT_EQ(collector::cycles(), cycles) << "a cycle ran before the budget was spent";
  make_big_garbage();
  EXPECT_EQ(collector::cycles(), cycles + 1) << "the allocation past the budget collects";
  cycles = collector::cycles();
  grown_size = memory::root.cycle_budget + one;
  on_clean_stack(grow_a_big_series);   // one allocation, then growth alone passes the budget
  EXPECT_GT(collector::cycles(), cycles) << "growth past the budget collects";

  // The frames a stale stack word may keep, and the nodes and frames the loop takes.
  const size_t slack = 4 * MAX_FRAME_SIZE;
  for (size_t i = 0; i < 8 * budget / one; i++) {
    make_big_garbage();
    ASSERT_LE(memory::root.total, held_at_most() + one + slack) << i;
  }
  EXPECT_GT(collector::cycles(), cycles + 2);
  EXPECT_LE(memory::root.cycle_budget, budget + slack)
      << "dead big series outlived cycles; big series alive:" << big_series_sizes();
}

// The budget rule, from what a cycle left held, what the cycle before left, what
// was taken between them and the old region's bytes (MB), the series in use and in
// the old region (thousands), and what the cycle before grew by (MB): a quarter of
// the memory held at least 1 MB; a growing heap twice its growth, that growth
// counted up to twice what the cycle before grew by, up to half of what is held; a
// heap that freed as much as it grew, its young data beyond the old region itself
// up to 2 MB, half of it beyond, counted at most 64 bytes a series.
TEST(Collector, TheBudgetPaysForTheMarkingOfTheYoungData) {
  constexpr double MB = 1 << 20;
  struct Case {
    const char* what;
    double held, held_before, taken, old, series, old_series, grown_before, budget;
  };
  static const Case cases[] = {
      {"an empty program: the floor", 2.2, 2.2, 1, 2, 35, 30, 0, 1},
      {"the old region larger than what is held", 1.5, 1.5, 1, 2, 30, 30, 0, 1},
      {"young data below the floor of its own: all of it", 3.5, 3.5, 1, 2, 60, 30, 0, 1.5},
      {"young data past it: the floor", 5, 5, 1.5, 2, 90, 30, 0, 2},
      {"a large heap of young data that churns: half of it", 66, 66, 20, 2, 1100, 30, 4, 32},
      {"the same bytes in few large series: a quarter", 66, 66, 20, 2, 31, 30, 4, 16.5},
      {"the same heap growing by more than it frees: a quarter", 66, 64, 3, 2, 1100, 30, 2, 16.5},
      {"growing fast: twice the growth", 80, 68, 14, 2, 1100, 30, 12, 24},
      {"growing faster: half of what is held", 80, 40, 45, 2, 1100, 30, 40, 40},
      {"growing twice as fast as before: all of it counts", 80, 68, 14, 2, 1100, 30, 6, 24},
      {"growing faster than that: twice what grew before, twice", 80, 60, 25, 2, 1100, 30, 5.5, 22},
      {"a passing structure met by one cycle: a quarter", 80, 40, 45, 2, 1100, 30, 0, 20},
      {"growing after a cycle that shrank: a quarter", 80, 68, 14, 2, 1100, 30, 0, 20},
  };
  for (const Case& c : cases) {
    memory::BudgetInputs in{size_t(c.held * MB),        size_t(c.held_before * MB),
                            size_t(c.taken * MB),       size_t(c.old * MB),
                            size_t(c.series * 1000),    size_t(c.old_series * 1000),
                            size_t(c.grown_before * MB)};
    EXPECT_EQ(memory::budget_for(in), size_t(c.budget * MB)) << c.what;
  }
}

// Small series run the collector by filling the frames, against the same budget: a
// new frame collects first only once the memory taken since the last cycle would
// pass it. A frame whose room is a small hole must not stand in for that cycle: when it
// did, each new frame skipped the cycle while the hole lasted and a loop of garbage
// grew the heap without one.
TEST(Collector, FramesCollectPastTheirBudgetThoughASmallHoleIsLeft) {
  TestModesOff modes;
  collect_on_clean_stack();
  const size_t budget = memory::root.cycle_budget;
  const uint64_t cycles = collector::cycles();
  // A frame with room for the garbage's series, but less than is worth moving to.
  SeriesFrame* hole = memory::new_series_frame_of(MIN_REUSABLE_ROOM / 2);
  ASSERT_TRUE(hole != nullptr);
  const size_t slack = 4 * MAX_FRAME_SIZE;
  // Twice as much garbage as the budgets alone would allow between those cycles: the
  // holes a cycle leaves in front of pinned buffers take some of it without a cycle.
  for (size_t made = 0; made < 16 * budget; made += 4096 * 256) {
    on_clean_stack([] { make_garbage(4096); });
    ASSERT_LE(memory::root.total, held_at_most() + slack) << made;
  }
  EXPECT_GT(collector::cycles(), cycles + 2) << "garbage filled frames without cycles";
  EXPECT_LE(memory::root.cycle_budget, budget + slack) << "dead series outlived cycles";
}

// A heap that grows with live data takes frames without marking itself whole for
// each: a cycle only once the new frames pass what the last cycle left.
TEST(Collector, AGrowingHeapCollectsOncePerBudget) {
  TestModesOff modes;
  collect_on_clean_stack();
  const uint64_t cycles = collector::cycles();
  const size_t budget = memory::root.cycle_budget;
  NodeRef live = memory::alloc_cells(16);   // held by this stack
  const size_t pieces = 4 * budget / 1024;
  for (size_t i = 0; i < pieces; i++) append_cell(live, Cell{T_BINARY, 0, memory::alloc_bytes(1000), 0});
  // The live heap at least quadrupled, so a few cycles, each raising the budget.
  EXPECT_GE(collector::cycles(), cycles + 1);
  EXPECT_LE(collector::cycles(), cycles + 6) << "a cycle for each new frame";
  EXPECT_EQ(memory::buffer_of(live)->tail / sizeof(Cell), pieces);
}

// What another module holds outside the frames (flat code) counts as taken as far
// as it grew past what it held when the last cycle ended: a part dropped and made
// again adds nothing. No cycle runs where it is taken (the module may hold
// anything then); the next series allocation collects once it passes the budget,
// and the memory held, of which the budget is a share, counts it beside what the
// cycle kept.
TEST(Collector, MemoryHeldOutsideTheFramesCountsAsItGrows) {
  TestModesOff modes;
  collect_on_clean_stack();
  const size_t budget = memory::root.cycle_budget;
  const uint64_t cycles = collector::cycles();
  auto grown = [] { return memory::taken_bytes() - memory::root.taken_since_cycle; };
  memory::took_outside(budget / 2);
  EXPECT_EQ(grown(), budget / 2);
  memory::gave_back_outside(budget / 2);
  EXPECT_EQ(grown(), 0u);
  memory::took_outside(budget / 2);
  EXPECT_EQ(grown(), budget / 2) << "dropped and made again: the same growth";
  EXPECT_FALSE(memory::root.cycle_due);
  memory::took_outside(budget);
  EXPECT_TRUE(memory::root.cycle_due) << "past the budget";
  EXPECT_EQ(collector::cycles(), cycles) << "no cycle where it is taken";
  on_clean_stack([] { make_garbage(1); });
  EXPECT_EQ(collector::cycles(), cycles + 1) << "the next allocation collects";
  EXPECT_FALSE(memory::root.cycle_due);
  EXPECT_EQ(grown(), 0u) << "counted from what it holds now";
  collect_on_clean_stack();
  memory::LiveData live = memory::live_data();
  EXPECT_EQ(memory::root.live_bytes, live.buffers + live.node_slots)
      << "held: what the cycle kept, not the frames' holes and room nor the stacks";
  EXPECT_EQ(memory::held_bytes(), memory::root.live_bytes + memory::root.outside_bytes);
  memory::gave_back_outside(budget + budget / 2);
}

// The growth that sends a cycle is counted as the cycle begins: the cycle itself
// frees what was held outside for dead blocks (flat code's sweeper frees their
// codes), and read at its end, the growth was gone from the memory taken the next
// budget weighs and from the figures ("outside the frames N KB counted" read a
// few KB for a pipeline that made 50 MB of code between its cycles).
TEST(Collector, GrowthOutsideTheFramesThatACycleFreesStillCounts) {
  TestModesOff modes;
  collect_on_clean_stack();
  static size_t freed_by_the_cycle = 0;
  static bool added = false;
  if (!added) collector::add_sweeper([] { memory::gave_back_outside(std::exchange(freed_by_the_cycle, 0)); });
  added = true;
  const size_t budget = memory::root.cycle_budget;
  const size_t counted = memory::root.outside_counted;
  const size_t held = memory::root.outside_bytes;
  memory::took_outside(budget + 1);
  freed_by_the_cycle = budget + 1;
  on_clean_stack([] { make_garbage(1); });
  EXPECT_EQ(freed_by_the_cycle, 0u) << "the allocation ran the cycle";
  EXPECT_EQ(memory::root.outside_bytes, held);
  EXPECT_EQ(memory::root.outside_counted - counted, budget + 1);
  EXPECT_EQ(memory::taken_bytes(), 0u) << "counted from the cycle's end";
}

// --- what a cycle keeps of the frames it empties ------------------------------------------

// The process's resident bytes, from /proc.
size_t resident_bytes() {
  size_t pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%zu %zu", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * platform::PAGE_SIZE;
}

size_t spare_node_frames() {
  size_t n = 0;
  for (NodeFrame* f = memory::root.node_head; f; f = f->next) n += f->in_use == 0;
  return n;
}

NodeRef dropped_heap = 0;
void mark_dropped_heap() { collector::mark_block(dropped_heap); }

// 64 MB of strings in many frames, held by dropped_heap.
[[gnu::noinline]] void fill_heap_to_drop() {
  for (int i = 0; i < 200000; i++) append_cell(dropped_heap, Cell{T_BINARY, 0, memory::alloc_bytes(300), 0});
}

// A cycle after a large heap is dropped keeps its emptied series frames and node
// frames spare for the next garbage, but no more than the program still holds (at
// least one cycle's budget); the next cycle, with nothing taken, gives the series
// frames back, and the node frames go after SPARE_NODE_FRAME_CYCLES cycles
// untaken, when the resident memory falls back near where it stood before the
// heap was made.
TEST(Collector, EmptiedFramesKeptSpareAreBoundedAndGoBack) {
  TestModesOff modes;
  Ballast room(BALLAST);   // a budget after the heap is dropped with room for frames
  bool stress = memory::collection.stress;
  memory::collection.stress = false;
  collect_on_clean_stack();
  collect_on_clean_stack();
  size_t resident_before = resident_bytes();
  dropped_heap = memory::alloc_cells(200000);
  collector::keep(mark_dropped_heap);
  on_clean_stack(fill_heap_to_drop);
  collect_on_clean_stack();
  size_t resident_full = resident_bytes();
  ASSERT_EQ(memory::root.spare_frames, nullptr) << "nothing emptied: the heap is live";

  buf(dropped_heap)->set_tail(0);
  collect_on_clean_stack();
  EXPECT_NE(memory::root.spare_frames, nullptr) << "the emptied frames kept spare";
  EXPECT_LE(memory::root.spare_bytes + memory::root.kept_bytes + memory::root.spare_node_bytes,
            memory::root.cycle_budget);
  EXPECT_GT(spare_node_frames(), 0u);
  EXPECT_EQ(memory::root.spare_node_bytes, spare_node_frames() * NODE_FRAME_CAPACITY * sizeof(uintptr_t));

  collect_on_clean_stack();
  EXPECT_EQ(memory::root.spare_frames, nullptr) << "none taken for a whole cycle";
  EXPECT_EQ(memory::root.spare_bytes, 0u);
  EXPECT_GT(spare_node_frames(), 0u) << "node frames stay longer";
  for (uint32_t i = 1; i < SPARE_NODE_FRAME_CYCLES; i++) collect_on_clean_stack();
  EXPECT_EQ(spare_node_frames(), 0u);
  EXPECT_EQ(memory::root.spare_node_bytes, 0u);
#if !defined(ZOL_ASAN)   // the sanitizer's shadow pages move the figures
  EXPECT_GT(resident_full, resident_before + 48 * (size_t(1) << 20));
  EXPECT_LT(resident_bytes(), resident_before + 24 * (size_t(1) << 20)) << "resident memory came back";
#endif
  collector::unkeep(mark_dropped_heap);
  memory::collection.stress = stress;
}

NodeRef sparse_heap = 0;
void mark_sparse_heap() { collector::mark_block(sparse_heap); }

// 80 MB of strings in forty frames, one string in eight held by sparse_heap, made
// with no cycle between them.
[[gnu::noinline]] void fill_sparse_heap() {
  memory::collection.held++;
  for (int i = 0; i < 256000; i++) {
    NodeRef s = memory::alloc_bytes_filled(300, uint8_t(i));
    if (i % 8 == 0) append_cell(sparse_heap, Cell{T_BINARY, 0, s, 0});
  }
  memory::collection.held--;
}

// A cycle over frames seven eighths dead slides the live strings of each frame
// onto the top of the frame below, into the space that frame's own compaction
// freed. Its pages stay while a move may still land there: given back first, they
// were faulted in again by the moves (1,100 faults here, two fifths of the pages
// moved). A frame whose pages the cycle gave back from some point on (its `filled`,
// where its pages are no longer known present, went down) holds nothing above it.
TEST(Collector, ACycleGivesBackNoPageItsMovesWrite) {
  TestModesOff modes;
  bool stress = memory::collection.stress;
  memory::collection.stress = false;
  collect_on_clean_stack();
  sparse_heap = memory::alloc_cells(32000);
  collector::keep(mark_sparse_heap);
  on_clean_stack(fill_sparse_heap);
  std::map<SeriesFrame*, uint8_t*> filled;
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next) filled[f] = f->filled;
  collect_on_clean_stack();
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next)
    if (filled.count(f) && f->filled < filled[f])
      EXPECT_LE(f->top, f->filled) << "pages given back below a frame's top";
  expect_heap_consistent();
  SeriesBuffer* held = buf(sparse_heap);
  for (uint32_t i = 0; i < held->cell_count(); i++) {
    SeriesBuffer* s = buf(held->cells()[i].w2);
    ASSERT_EQ(s->data()[299], uint8_t(i * 8)) << "string " << i;
  }
  buf(sparse_heap)->set_tail(0);
  collector::unkeep(mark_sparse_heap);
  memory::collection.stress = stress;
}

// --- NodeRefs held outside cells ---------------------------------------------------------

// Statics are not scanned: these series live only through the root block, a
// marking callback, or the hash-table hook. Every collection below moves every node
// it may move, so a ref that was not kept in place would be stale.
NodeRef in_root_block = 0;
NodeRef by_callback = 0;
void mark_by_callback() { collector::mark_block(by_callback); }

[[gnu::noinline]] void make_statics() {
  Cell text = string_of("in the root block");
  *memory::alloc_tail_cell(runtime::root_block) = text;
  in_root_block = text.w2;
  NodeRef block = memory::alloc_cells(1);
  text = string_of("reached from a callback");
  *memory::alloc_tail_cell(block) = text;
  by_callback = block;
  collector::keep(mark_by_callback);
}

// A table record names its array by NodeRef in raw bytes, as hash tables do.
// Tables other than the test's own (the runtime's symbol and context tables) go to
// the real hook.
int hook_calls = 0;
NodeRef test_table = 0;
void (*real_hook)(NodeRef) = nullptr;
void mark_table(NodeRef table) {
  if (table != test_table) {
    if (real_hook) real_hook(table);
    return;
  }
  hook_calls++;
  // The array is marked whether or not the table was marked already: a copy of the
  // table's ref left on the native stack (a sanitizer's frames keep more of them)
  // marks the table before any cell reaches it, as it may for real tables.
  NodeRef array;
  std::memcpy(&array, buf(table)->data(), sizeof array);
  collector::mark_node(table);
  collector::mark_node(array);
}

// Only the hook marks the array, so nothing allocates once the table holds it.
[[gnu::noinline]] NodeRef make_hash_holder() {
  NodeRef holder = memory::alloc_cells(2);
  NodeRef keys[2] = {memory::alloc_cells(1), memory::alloc_cells(1)};
  NodeRef array = memory::alloc_bytes_filled(64, 0x5C);
  NodeRef table = memory::alloc_bytes(sizeof(NodeRef));
  test_table = table;
  std::memcpy(buf(table)->data(), &array, sizeof array);
  for (NodeRef k : keys) *memory::alloc_tail_cell(holder) = Cell{T_HASH, 0, k, table};
  return holder;
}

TEST(Collector, NodesHeldOutsideCellsKeepTheirRef) {
  make_statics();
  auto saved_hook = collector::mark_hashtable;
  real_hook = saved_hook;
  collector::mark_hashtable = mark_table;
  NodeRef holder = make_hash_holder();
  hook_calls = 0;
  collector::collect_moving_all();
  collector::collect_moving_all();
  collector::mark_hashtable = saved_hook;

  Cell root_entry{T_STRING, 0, in_root_block, 0};
  EXPECT_EQ(string::to_utf8(&root_entry), "in the root block");
  EXPECT_EQ(string::to_utf8(buf(by_callback)->cells()), "reached from a callback");
  EXPECT_EQ(hook_calls, 4) << "the hook runs for each table reference";
  NodeRef table = buf(holder)->cells()[0].w3;
  NodeRef array;
  std::memcpy(&array, buf(table)->data(), sizeof array);
  ASSERT_TRUE(memory::is_live_node(array)) << "what the hook marks keeps its ref";
  EXPECT_EQ(buf(array)->data()[63], 0x5C);
  collector::unkeep(mark_by_callback);
  expect_heap_consistent();
}

// --- the bound on kept memory through real cycles ------------------------------------

size_t kept_memory() {
  return memory::root.kept_bytes + memory::root.spare_bytes + memory::root.spare_node_bytes;
}

// Small strings, each its own node, held by dropped_heap.
[[gnu::noinline]] void fill_heap_with_small_strings() {
  for (int i = 0; i < 150000; i++) append_cell(dropped_heap, Cell{T_BINARY, 0, memory::alloc_bytes(8), 0});
}

// A big series of exactly `bytes` of pages, held by dropped_heap alone.
BigSeries* big_series_to_drop(size_t bytes) {
  size_t data = bytes - sizeof(BigSeries) - BUFFER_OVERHEAD - sizeof(uintptr_t);
  NodeRef n = memory::alloc_bytes(int64_t(data & ~size_t(15)));
  append_cell(dropped_heap, Cell{T_BINARY, 0, n, 0});
  return reinterpret_cast<BigSeries*>(buf(n)) - 1;
}

// The node frames of a dropped heap of small strings stay spare after the cycles
// that give its series frames back; a big series then dies beside them, its pages
// filling the bound left beside them or passing it by a page. Its mapping is kept
// in the first case and given back in the second, and what is kept stays within
// the bound at every cycle's end. Passing it once released every kept mapping and
// went on past the empty list, ending the process.
TEST(Collector, ABigSeriesDiesBesideSpareNodeFramesWithinTheBound) {
  TestModesOff modes;
  Ballast room(BALLAST);   // room in the bound beside the spare node frames for a big series
  bool stress = memory::collection.stress;
  memory::collection.stress = false;
  collector::keep(mark_dropped_heap);
  for (size_t pages_past : {size_t(0), size_t(1)}) {
    dropped_heap = memory::alloc_cells(150000);
    on_clean_stack(fill_heap_with_small_strings);
    collect_on_clean_stack();
    buf(dropped_heap)->set_tail(0);
    collect_on_clean_stack();
    collect_on_clean_stack();   // the series frames it emptied go back untaken
    ASSERT_GT(memory::root.spare_node_bytes, 0u) << pages_past;
    EXPECT_LE(kept_memory(), memory::root.cycle_budget) << pages_past;

    uint64_t cycles = collector::cycles();
    size_t beside = memory::root.spare_node_bytes + memory::root.spare_bytes;
    size_t bytes = (memory::root.cycle_budget - beside) / platform::PAGE_SIZE * platform::PAGE_SIZE +
                   pages_past * platform::PAGE_SIZE;
    BigSeries* big = big_series_to_drop(bytes);
    ASSERT_EQ(big->alloc_size, bytes) << pages_past;
    ASSERT_EQ(collector::cycles(), cycles) << "its allocation ran no cycle";
    buf(dropped_heap)->set_tail(0);
    collect_on_clean_stack();
    EXPECT_LE(kept_memory(), memory::root.cycle_budget) << pages_past;
    bool kept = false;
    for (uint32_t i = 0; i < memory::root.kept_count; i++) kept |= memory::root.kept[i].address == big;
    EXPECT_EQ(kept, pages_past == 0) << pages_past;
    expect_heap_consistent();
  }
  collector::unkeep(mark_dropped_heap);
  memory::collection.stress = stress;
}

// --- node frames kept warm ------------------------------------------------------------

std::set<uint32_t> node_frame_numbers() {
  std::set<uint32_t> numbers;
  for (NodeFrame* f = memory::root.node_head; f; f = f->next) numbers.insert(f->number);
  return numbers;
}

uint64_t garbage_until = 0;
// Short-lived strings, made until the collector has ended cycle `garbage_until`.
[[gnu::noinline]] void make_garbage() {
  while (collector::cycles() < garbage_until) memory::alloc_bytes(24);
}

// A loop of short-lived strings beside a live heap that does not change: each
// cycle empties the node frames the garbage since the last one took, and they stay
// spare, pages and all, for the next garbage. After its first cycles the loop makes
// next to no node frame (a new one has a number never used before): the garbage
// between two cycles varies by the hole the last one left in front of the string
// the loop held, up to a frame of series, a few node frames more that the spare
// ones, given back after cycles of less, may not cover. The rule before made and
// gave back about thirty at every cycle. The spare
// frames go back with the kept mappings, as when a mapping is refused (an
// address-space limit), and stress mode keeps none.
TEST(Collector, ASteadyWorkloadMakesNoNewNodeFrame) {
  TestModesOff modes;
  Ballast room(BALLAST);   // garbage of many node frames between two cycles
  bool stress = memory::collection.stress;
  memory::collection.stress = false;
  uint64_t start = collector::cycles();
  garbage_until = start + 3;
  on_clean_stack(make_garbage);
  std::set<uint32_t> warm = node_frame_numbers();
  garbage_until = start + 8;
  on_clean_stack(make_garbage);
  size_t made = 0;
  for (uint32_t number : node_frame_numbers()) made += !warm.count(number);
  EXPECT_LE(made, 5u) << "node frames made in five cycles after the first three";
  EXPECT_GT(memory::root.spare_node_bytes, 0u);

  memory::release_kept_mappings();
  EXPECT_EQ(memory::root.spare_node_bytes, 0u);
  for (NodeFrame* f = memory::root.node_head; f; f = f->next) EXPECT_FALSE(f->spare);
  memory::collection.stress = true;
  garbage_until = collector::cycles() + 2;
  on_clean_stack(make_garbage);
  EXPECT_EQ(memory::root.spare_node_bytes, 0u) << "stress mode keeps none";
  memory::collection.stress = stress;
}

// --- node-frame compaction ------------------------------------------------------------

NodeRef node_test_root = 0;
void mark_node_test_root() { collector::mark_block(node_test_root); }

int node_frame_count() {
  int n = 0;
  for (NodeFrame* f = memory::root.node_head; f; f = f->next) n++;
  return n;
}

struct StressOff {
  uint32_t saved = collector::stress_every;
  StressOff() { collector::stress_every = 0; }
  ~StressOff() { collector::stress_every = saved; }
};

[[gnu::noinline]] void fill_node_frames(int count) {
  for (int i = 0; i < count; i++) {
    char text[16];
    std::snprintf(text, sizeof text, "s%d", i);
    append_cell(node_test_root, string_of(text));
  }
}

// Keeps every string whose node lies in the middle frames only when its index is
// a multiple of 50, so those frames become sparse. The middle is every frame but
// those of the first and last string: frame numbers are handed out round-robin,
// so a later frame may have a lower number.
[[gnu::noinline]] void thin_out_middle_frames(uint32_t first_frame, uint32_t last_frame) {
  SeriesBuffer* b = buf(node_test_root);
  Cell* out = b->cells();
  int index = 0;
  for (Cell* c = b->cells(); c < b->cell_tail(); c++, index++) {
    uint32_t frame = c->w2 >> NODE_FRAME_SHIFT;
    bool middle = frame != first_frame && frame != last_frame;
    if (!middle || index % 50 == 0) *out++ = *c;
  }
  b->tail = uint32_t(reinterpret_cast<uint8_t*>(out) - b->data());
}

int counted_calls = 0;
void count_calls() { counted_calls++; }

TEST(Collector, ACallbackIsRegisteredOnce) {
  collector::keep(count_calls);
  collector::keep(count_calls);
  collector::unkeep(count_calls);
  counted_calls = 0;
  collector::collect_moving_all();
  EXPECT_EQ(counted_calls, 0) << "the second keep added nothing that unkeep left behind";
  // Every start-up registers the runtime's callbacks and sweepers again. The
  // restarts run without the test modes: each start evaluates the library, and
  // what is checked here is registration, not collection.
  test::ChildResult r = test::run_in_child([] {
    unsetenv("ZOL_GC_STRESS");
    unsetenv("ZOL_GC_RANDOM");
    for (int i = 0; i < 40; i++) {
      runtime::cleanup();
      runtime::init();
    }
    std::printf("restarted");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "restarted");
}

TEST(Collector, SparseNodeFramesAreEmptiedAndCellsFollow) {
  // Earlier tests may leave free nodes in old frames, which the strings fill first:
  // eight frames' worth leaves fresh frames in the middle whatever came before.
  constexpr int COUNT = 8 * NODE_FRAME_CAPACITY;
  StressOff quiet;                           // 80000 allocations: too many for stress mode
  node_test_root = memory::alloc_cells(COUNT);
  collector::keep(mark_node_test_root);
  fill_node_frames(COUNT);
  SeriesBuffer* b = buf(node_test_root);
  uint32_t first = b->cells()[0].w2 >> NODE_FRAME_SHIFT;
  uint32_t last = b->cells()[COUNT - 1].w2 >> NODE_FRAME_SHIFT;
  ASSERT_GE(node_frame_count(), 4);
  thin_out_middle_frames(first, last);
  b = nullptr;
  int frames_before = node_frame_count();
  uint64_t compactions = collector::node_compactions();
  for (int i = 0; i < 10; i++) collect_on_clean_stack();
  EXPECT_GT(collector::node_compactions(), compactions);
  EXPECT_LT(node_frame_count(), frames_before) << "emptied frames are released";
  for (Cell* c = buf(node_test_root)->cells(); c < buf(node_test_root)->cell_tail(); c++) {
    ASSERT_TRUE(memory::is_live_node(c->w2));
    ASSERT_EQ(string::to_utf8(c)[0], 's');
  }
  int index = 0;
  std::set<std::string> texts;
  for (Cell* c = buf(node_test_root)->cells(); c < buf(node_test_root)->cell_tail(); c++, index++)
    texts.insert(string::to_utf8(c));
  EXPECT_EQ(texts.size(), size_t(index)) << "every string kept its own text";
  EXPECT_TRUE(texts.count("s0"));
  expect_heap_consistent();
  collector::unkeep(mark_node_test_root);
}

// Strings whose nodes are the first slots of a frame of their own: the rest of its
// slots never handed out, and read as zeros as a node taken but not yet given a
// buffer does.
[[gnu::noinline]] uint32_t fill_frame_start(int count) {
  NodeFrame* f = memory::new_node_frame(NODE_FRAME_CAPACITY);
  for (int i = 0; i < count; i++) {
    SeriesBuffer* b = memory::alloc_series_buffer(8, 1, 0);   // may collect: before the node
    NodeRef n = memory::alloc_node_in(f);
    memory::set_buffer(n, b);
    b->node = n;
    std::memset(b->data(), 'a' + i % 26, 8);
    b->set_tail(8);
    append_cell(node_test_root, Cell{T_BINARY, 0, n, 0});
  }
  return f->number;
}

// Node compaction reads a frame's slots only up to the last one handed out, so a
// sparse frame whose later slots were never handed out is emptied all the same.
TEST(Collector, NodeCompactionEmptiesAFrameWithSlotsNeverHandedOut) {
  TestModesOff modes;
  node_test_root = memory::alloc_cells(100);
  collector::keep(mark_node_test_root);
  uint32_t number = fill_frame_start(100);
  uint64_t compactions = collector::node_compactions();
  for (int i = 0; i < 10 && node_frame_numbers().count(number); i++) collect_on_clean_stack();
  EXPECT_GT(collector::node_compactions(), compactions);
  EXPECT_FALSE(node_frame_numbers().count(number)) << "the frame was emptied and released";
  int i = 0;
  for (Cell* c = buf(node_test_root)->cells(); c < buf(node_test_root)->cell_tail(); c++, i++) {
    ASSERT_NE(c->w2 >> NODE_FRAME_SHIFT, number) << "moved out";
    EXPECT_EQ(buf(c->w2)->head()[7], 'a' + i % 26);
  }
  EXPECT_EQ(i, 100);
  expect_heap_consistent();
  collector::unkeep(mark_node_test_root);
}

// --- the end of a frame ------------------------------------------------------------------

// A moving cycle packs the live buffers, in the order it walks the frames, into
// fresh frames of this many data bytes, opening the next one when a buffer does not
// fit.
constexpr size_t FRESH_FRAME_ROOM =
    system::align(sizeof(SeriesFrame) + MAX_FRAME_SIZE, platform::PAGE_SIZE) - sizeof(SeriesFrame);
constexpr size_t SMALLEST_BUFFER = BUFFER_OVERHEAD + 16;
constexpr size_t LARGE_BUFFER = BUFFER_OVERHEAD + 0x40000;

// The room left in the fresh frame being filled once the in-use buffers of the
// frames below `limit` are packed, had a buffer exactly as long as the room fitted.
size_t room_packing_frames_below(const SeriesFrame* limit) {
  size_t room = 0;
  for (SeriesFrame* f = memory::root.series_head; f != limit; f = f->next)
    for (uint8_t* p = f->data(); p < f->top;) {
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      size_t length = BUFFER_OVERHEAD + b->size;
      if (b->flags & FLAG_IN_USE) room = length <= room ? room - length : FRESH_FRAME_ROOM - length;
      p += length;
    }
  return room;
}

// Lengths of buffers that, packed after `room`, end with one that exactly fills a
// fresh frame. Lengths are 8 more than a multiple of 16.
std::vector<size_t> lengths_filling_a_frame(size_t room) {
  std::vector<size_t> lengths;
  for (;;) {
    size_t length = SMALLEST_BUFFER;
    if (room >= SMALLEST_BUFFER && room % 16 == 8 && room <= LARGE_BUFFER) length = room;
    else if (room > LARGE_BUFFER + SMALLEST_BUFFER) length = LARGE_BUFFER;
    lengths.push_back(length);
    if (length == room) return lengths;
    room = length <= room ? room - length : FRESH_FRAME_ROOM - length;
  }
}

// The address just past a frame's last buffer must lie inside the frame: when the
// frame is full it is the first byte of whatever is mapped next (a big series'
// header, another frame), an address the memory manager's own code holds, and the
// stack scan took it for a pointer to the end of that buffer, pinning the buffer
// and keeping its whole frame, mostly a dead filler, after a moving cycle.
TEST(Collector, AMovingCycleNeverFillsAFrameToItsLastByte) {
  on_clean_stack([] { collector::collect_moving_all(); });
  int saved_switch = collector::enabled;
  collector::enabled = 2;   // no cycle while the layout is set up
  SeriesFrame* frame = memory::new_series_frame_of(uint32_t(MAX_FRAME_SIZE + 2 * LARGE_BUFFER));
  std::vector<size_t> lengths = lengths_filling_a_frame(room_packing_frames_below(frame));
  size_t total = 0;
  for (size_t length : lengths) total += length;
  ASSERT_LT(total, memory::frame_room(frame));
  memory::root.series_current = frame;
  std::vector<Cell> kept(lengths.size());
  test::HeldCells held(kept.data(), kept.size());
  uint8_t* at = frame->data();
  for (size_t i = 0; i < lengths.size(); i++) {
    kept[i] = Cell{T_BINARY, 0, memory::alloc_bytes(int64_t(lengths[i] - BUFFER_OVERHEAD)), 0};
    ASSERT_EQ(reinterpret_cast<uint8_t*>(buf(kept[i].w2)), at) << "the buffers follow each other";
    at += lengths[i];
  }
  collector::enabled = saved_switch;

  on_clean_stack([] { collector::collect_moving_all(); });
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next)
    EXPECT_LT(f->top, f->end) << "a frame is filled to its last byte";
  expect_heap_consistent();
}

// A word at a frame's top is also allocation's own cursor, which the code the fast
// path is inlined into keeps in a register across the allocation that runs a cycle:
// the last buffer of the frame stays where it is when it is live, and goes with the
// garbage when nothing else names it (taken for a root, it kept a dead cache entry
// and every entry it named at each cycle).
struct LastOfFrame {
  uintptr_t top;      // the current frame's top just after the buffer was made
  uintptr_t hidden;   // the buffer's node, where the stack scan does not see it
};

[[gnu::noinline]] LastOfFrame make_last_of_frame(Cell* keep) {
  memory::forget_holes();   // a hole's buffer is no frame's last
  NodeRef n = memory::alloc_bytes(200);
  if (keep) *keep = Cell{T_BINARY, 0, n, 0};
  return {reinterpret_cast<uintptr_t>(memory::root.series_current->top), uintptr_t(n) ^ HIDE};
}

[[gnu::noinline]] bool last_of_its_frame(const LastOfFrame& last) {
  SeriesBuffer* b = buf(NodeRef(last.hidden ^ HIDE));
  return reinterpret_cast<uintptr_t>(b->raw_data() + b->size) == last.top;
}

TEST(Collector, AWordAtAFramesTopPinsItsLastBufferOnlyWhenLive) {
  test::TestModesOff modes;
  static Cell kept;
  test::HeldCells held(&kept);
  struct Case {
    const char* name;
    bool live;
  };
  for (Case c : {Case{"held by a root", true}, Case{"named by nothing else", false}}) {
    static bool live;
    static bool ok;
    static std::string why;
    live = c.live;
    ok = false;
    on_clean_stack([] {
      kept = values::none;
      static volatile uintptr_t hidden;   // the node, read again only after the cycle
      static uintptr_t was;               // the buffer's address, hidden too
      LastOfFrame last = make_last_of_frame(live ? &kept : nullptr);
      hidden = last.hidden;
      if (!last_of_its_frame(last)) {
        why = "the buffer is not its frame's last";
        return;
      }
      was = hidden_address(NodeRef(hidden ^ HIDE));
      volatile uintptr_t top = last.top;   // the only word that names the buffer
      last = {};
      zero_stack_below();
      collector::collect_moving_all();
      (void)top;
      auto n = NodeRef(hidden ^ HIDE);
      if (live) {
        ok = kept.w2 == n && hidden_address(n) == was;
        why = "a live buffer named by its frame's top moved or died";
      } else {
        ok = !memory::is_live_node(n);
        why = "a dead buffer named only by its frame's top was kept";
      }
    });
    EXPECT_TRUE(ok) << c.name << ": " << why;
  }
  kept = values::none;
  expect_heap_consistent();
}

// --- statistics ---------------------------------------------------------------------

TEST(MemoryStats, FiguresReconcileWithTheFrameLists) {
  NodeRef result = memory::alloc_cells(8);
  double mode_one = memory::stats(0, 1);
  double in_use = memory::stats(result, 2);
  EXPECT_EQ(mode_one, in_use) << "both modes answer the bytes in use";
  SeriesBuffer* r = buf(result);
  ASSERT_EQ(r->length(), 5u);
  Cell* report = r->cells();
  for (int i = 0; i < 3; i++) ASSERT_EQ(report[i].type(), T_BLOCK);
  EXPECT_EQ(report[3].type(), T_INTEGER);
  EXPECT_EQ(report[4].type(), T_INTEGER);
  EXPECT_EQ(cell::get_int(&report[4]), int32_t(system::tracked_bytes()));

  // Sum the per-frame figures and compare with the total in use.
  double summed = 0;
  int node_frames = 0, series_frames = 0;
  SeriesBuffer* nodes = buf(report[0].w2);
  for (Cell* c = nodes->cells(); c < nodes->cell_tail(); c++, node_frames++) {
    Cell* t = buf(c->w2)->cells();
    EXPECT_EQ(cell::get_int(&t[0]) + cell::get_int(&t[1]), cell::get_int(&t[2]));
    EXPECT_TRUE(cell::new_line(c));
    summed += cell::get_int(&t[1]) * double(sizeof(uintptr_t));
  }
  SeriesBuffer* frames = buf(report[1].w2);
  for (Cell* c = frames->cells(); c < frames->cell_tail(); c++, series_frames++) {
    Cell* t = buf(c->w2)->cells();
    EXPECT_EQ(cell::get_int(&t[0]) + cell::get_int(&t[1]), cell::get_int(&t[2]));
    summed += cell::get_int(&t[1]);
  }
  SeriesBuffer* bigs = buf(report[2].w2);
  for (Cell* c = bigs->cells(); c < bigs->cell_tail(); c++) summed += cell::get_int(c);
  EXPECT_EQ(summed, in_use);

  int listed_nodes = 0, listed_frames = 0;
  for (NodeFrame* f = memory::root.node_head; f; f = f->next) listed_nodes++;
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next) listed_frames++;
  EXPECT_EQ(node_frames, listed_nodes);
  EXPECT_EQ(series_frames, listed_frames);
}

}  // namespace
}  // namespace zol
