// The binding version: a table of writers of global and object slots, each run
// after a site cached the slot, expecting the version to move (the cache must be
// made again: a write over a callee but a function's by one of its shape, a raw
// write) or to stay (a write over a plain value); the cache through
// binding::cached_slot; and verify mode catching a hit the version missed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "runtime/collector/collector.h"
#include "runtime/core/binding.h"
#include "runtime/core/context.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/object.h"
#include "runtime/memory/memory.h"
#include "support.h"

namespace zol {
namespace {

// Where a site caches: a word of the global context, or a field of an object
// named by a global word.
struct Place {
  NodeRef context;
  int32_t index;
};

Place global_place(const char* name) {
  NodeRef ctx = context::global;
  int32_t at = context::find_word(ctx, symbol::make(name), true);
  EXPECT_GE(at, 0) << name;
  return {ctx, word_cell::index(context::get_word(ctx, at))};
}

Place field_place(const char* object, const char* field) {
  Cell obj = test::eval_value(object);
  EXPECT_TRUE(obj.is(T_OBJECT)) << object;
  NodeRef ctx = object::context_of(&obj);
  int32_t at = context::find_word(ctx, symbol::make(field), true);
  EXPECT_GE(at, 0) << field;
  return {ctx, at};
}

// How far the version moved while fn ran, with no collection: each one bumps the
// version, and in the stress modes, which collect at any allocation, moving nodes
// drops the links of the blocks that name them.
uint64_t bumps_without_collection(const std::function<void()>& fn) {
  memory::collection.held++;
  uint64_t version = binding::version();
  fn();
  memory::collection.held--;
  return binding::version() - version;
}

struct WriterCase {
  const char* setup;    // Zol source run first
  const char* object;   // null: the slot is the global word `slot`
  const char* slot;
  const char* writer;   // Zol source run once the slot is cached
  bool bumps;
};

TEST(BindingVersion, WritersOfCachedSlots) {
  // Every global word a writer names exists before it runs: a new one grows the
  // global context, which moves the version when compiled code has armed it.
  const char* fn =
      "bv-f: func [] [1] bv-n: 1 bv-x: 0 bv-o: make object! [m: func [] [2] v: 1] "
      "bv-p: bv-q: none ";
  // bv-p holds bv-o in its field v.
  const std::string deep_setup = std::string(fn) + "bv-p: make object! [v: bv-o]";
  const char* deep = deep_setup.c_str();
  const WriterCase cases[] = {
      // Set-words into the global context. A function replaced by one of the same
      // shape (the same arguments of the same types, refinements and locals) moves
      // nothing: the sites that call it read the slot live. One of another shape,
      // or one whose shape is not known yet (its arguments cache not made), does.
      {fn, nullptr, "bv-f", "bv-f: func [] [3]", false},
      {fn, nullptr, "bv-f", "bv-f: does [3]", false},
      {fn, nullptr, "bv-f", "loop 3 [bv-f: func [] [3]]", false},
      {fn, nullptr, "bv-f", "bv-f: func [a] [3]", true},
      {fn, nullptr, "bv-f", "bv-f: func [/local a] [3]", true},
      {fn, nullptr, "bv-f", "bv-f: make function! [[] [3]]", true},
      {"bv-f: func [a [integer!]] [a] bv-n: 1", nullptr, "bv-f", "bv-f: func [b [integer!]] [b]", false},
      {"bv-f: func [a [integer!]] [a] bv-n: 1", nullptr, "bv-f", "bv-f: func [a [string!]] [a]", true},
      {"bv-f: func [a /r] [a] bv-n: 1", nullptr, "bv-f", "bv-f: func [a /s] [a]", true},
      {fn, nullptr, "bv-f", "bv-f: 4", true},
      {fn, nullptr, "bv-f", "bv-f: first reduce [:add]", true},
      {fn, nullptr, "bv-n", "bv-n: first reduce [:add]", false},
      {fn, nullptr, "bv-n", "bv-n: 2", false},
      {fn, nullptr, "bv-n", "loop 50 [bv-n: bv-n + 1]", false},
      {fn, nullptr, "bv-n", "bv-f: 5", true},   // another slot of the same block
      {fn, nullptr, "bv-f", "bv-n: bv-n + 1", false},
      // set, one word and a block of them.
      {fn, nullptr, "bv-f", "set 'bv-f :subtract", true},
      {fn, nullptr, "bv-n", "set 'bv-n 10", false},
      {fn, nullptr, "bv-n", "set [bv-n bv-x] [1 2]", false},
      // A callee written over a plain value moves nothing: sites test such slots
      // where they read them.
      {fn, nullptr, "bv-n", "set [bv-n bv-x] reduce [:add 2]", false},
      {fn, nullptr, "bv-n", "set 'bv-n first reduce [:add]", false},
      {fn, nullptr, "bv-f", "unset 'bv-f", true},
      // A loop's word in the global context.
      {fn, nullptr, "bv-n", "foreach bv-n [1 2 3] []", false},
      {fn, nullptr, "bv-n", "foreach bv-n reduce [:add :subtract] []", true},
      {fn, nullptr, "bv-f", "foreach bv-f reduce [does [1] does [2]] []", false},
      // Object fields: set-paths (through the field hint and the general path),
      // set-words of a method, `set` through `in`.
      {fn, "bv-o", "m", "bv-o/m: func [] [5]", false},
      {fn, "bv-o", "m", "bv-o/m: func [x] [x]", true},
      {fn, "bv-o", "m", "bv-o/m: first reduce [:add]", true},
      {fn, "bv-o", "v", "bv-o/v: first reduce [:add]", false},
      {fn, "bv-o", "v", "loop 20 [bv-o/v: bv-o/v + 1]", false},
      {fn, "bv-o", "v", "bv-p: bv-o bv-q: 'v loop 3 [set in bv-p bv-q 7]", false},
      {fn, "bv-o", "m", "set in bv-o 'm 7", true},
      {"bv-o: make object! [m: func [] [2] set-m: func [] [m: 8] v: 1] ", "bv-o", "v",
       "bv-o/set-m", true},
      {"bv-o: make object! [m: func [] [2] add-v: func [] [v: v + 1] v: 1] ", "bv-o", "v",
       "loop 5 [bv-o/add-v]", false},
      // The global context grows by a word; objects made from an object read it.
      {fn, nullptr, "bv-n", "to word! \"bv-grown\"", true},
      {fn, "bv-o", "m", "bv-o2: make bv-o [m: func [] [9]]", false},
      {fn, "bv-o", "m", "bv-o3: copy/deep bv-o", false},
      // Paths read through the word's slot: a refinement of a global native, a
      // block's element, and a pair's part written back over a plain value.
      {fn, nullptr, "bv-n", "find/case \"abc\" \"b\"", false},
      {fn, nullptr, "bv-f", "loop 3 [find/case \"abc\" \"b\"]", false},
      {fn, nullptr, "bv-n", "bv-p: [1 2] bv-p/2", false},
      {fn, nullptr, "bv-n", "bv-x: 1x2 bv-x/2: 5", false},
      {fn, nullptr, "bv-f", "bv-x: 1x2 bv-x/2: 5", false},
      // Fields read through an object's path action (a path two objects deep, a
      // path through a word holding the object) and set there: a read never moves
      // the version, a set over a callee does.
      {deep, "bv-o", "v", "loop 3 [bv-p/v/v]", false},
      {deep, "bv-o", "m", "loop 3 [bv-p/v/m]", false},
      {deep, "bv-o", "v", "bv-q: bv-o loop 3 [bv-q/v]", false},
      {deep, "bv-o", "v", "bv-p/v/v: 5", false},
      {deep, "bv-o", "m", "bv-p/v/m: 5", true},
      // Binding a block to the object reads its words, writes no value.
      {fn, "bv-o", "m", "bind [m v] bv-o", false},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.writer);
    test::eval(c.setup);
    Place place = c.object ? field_place(c.object, c.slot) : global_place(c.slot);
    binding::SlotCache cache;
    ASSERT_NE(binding::fill(&cache, place.context, place.index), nullptr);
    uint64_t moved = bumps_without_collection([&] {
      std::string result = test::eval(c.writer);
      EXPECT_EQ(result.rfind("error ", 0), std::string::npos) << result;
    });
    EXPECT_EQ(moved != 0, c.bumps);
  }
}

// A collection may renumber nodes and move buffers: every one moves the version,
// whatever it did.
TEST(BindingVersion, EveryCollectionMovesTheVersion) {
  for (auto collect : {collector::collect, collector::collect_moving_all}) {
    uint64_t before = binding::version();
    collect();
    EXPECT_GT(binding::version(), before);
  }
}

// Raw writers reach the values block without a setter: the barrier bumps.
TEST(BindingVersion, RawWritersOfAValuesBlockBump) {
  test::eval("bv-raw: make object! [m: func [] [2] v: 1]");
  Place place = field_place("bv-raw", "v");
  SeriesBuffer* values = memory::buffer_of(context::values_word(place.context));
  binding::SlotCache cache;
  binding::fill(&cache, place.context, place.index);
  struct Raw {
    const char* name;
    std::function<void(SeriesBuffer*)> write;
  } writers[] = {
      {"a cell written through the mutable access",
       [](SeriesBuffer* b) { b->cells()[1] = values::integer(2); }},
      {"the tail moved", [](SeriesBuffer* b) { b->set_tail(b->tail); }},
      {"the buffer freed on expansion",
       [](SeriesBuffer* b) { memory::expand_series_copy(b, b->size * 4); }},
  };
  for (const Raw& raw : writers) {
    SCOPED_TRACE(raw.name);
    values = memory::buffer_of(context::values_word(place.context));
    binding::fill(&cache, place.context, place.index);
    uint64_t before = binding::version();
    raw.write(values);
    EXPECT_GT(binding::version(), before);
  }
  // Unarmed (no cache made since the last bump), a raw write has nothing to
  // protect: the version stays.
  uint64_t before = binding::version();
  memory::buffer_of(context::values_word(place.context))->cells()[1] = values::integer(3);
  EXPECT_EQ(binding::version(), before);
}

TEST(BindingVersion, CachedSlotHitsUntilTheVersionMovesAndThenRefills) {
  test::eval("bv-c: func [] [1]");
  Place place = global_place("bv-c");
  binding::SlotCache cache;
  const Cell* slot = binding::cached_slot(&cache, place.context, place.index);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->is(T_FUNCTION));
  EXPECT_EQ(binding::cached_slot(&cache, place.context, place.index), cache.slot);
  test::eval("bv-c: :add");
  EXPECT_NE(cache.version, binding::version());
  slot = binding::cached_slot(&cache, place.context, place.index);
  EXPECT_TRUE(slot->is(T_ACTION) || slot->is(T_NATIVE) || slot->is(T_OP)) << int(slot->type());
  EXPECT_EQ(cache.version, binding::version());
  // A context whose values live on the stack is not covered.
  NodeRef frame_ctx = context::create(1, true, false, 0, 0);
  EXPECT_EQ(binding::fill(&cache, frame_ctx, 0), nullptr);
}

// Verify mode checks every hit against the live slot: a cache whose callee was
// replaced behind the version's back (here, by a write that skips the barrier)
// stops the process, naming the word.
TEST(BindingVersion, VerifyModeStopsAtAStaleHit) {
  test::ChildResult r = test::run_in_child([] {
    test::eval("bv-stale: func [] [1]");
    Place place = global_place("bv-stale");
    binding::SlotCache cache;
    binding::fill(&cache, place.context, place.index);
    SeriesBuffer* values = memory::buffer_of(context::values_word(place.context));
    const_cast<Cell*>(std::as_const(*values).cells())[place.index] = values::integer(1);
    memory::verify_links = true;
    binding::cached_slot(&cache, place.context, place.index);
    std::printf("not stopped");
  });
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace zol
