// typeset!: making, combining, membership, comparison, molding, and the argument
// check that reads the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/core/datatype.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/core/error.h"
#include "runtime/memory/memory.h"
#include "runtime/core/values.h"
#include "support.h"

namespace zol {
namespace {

// Tests for typeset! values: building them with make from a block of datatypes, where their bits
// sit in the cell words, the set operations, complement, find, comparison and molding with and
// without a part budget. The helpers make a block cell from cells and a datatype cell from an id.
// They build a typeset by giving make_typed a typeset! prototype and a block spec, and hand back a
// copy of the made cell. Error cases are checked by the error name that test::raised reports.
Cell block_of(std::initializer_list<Cell> cells) {
  NodeRef node = memory::alloc_cells(4);
  for (const Cell& c : cells) *memory::alloc_tail_cell(node) = c;
  return Cell{T_BLOCK, 0, node, 0};
}

Cell dt(uint8_t id) { return values::of_datatype(id); }

// The spec may hold datatype! cells or other typesets, whose bits are merged in (see Make); any
// other element raises INVALID_ARG.
Cell typeset_of(std::initializer_list<Cell> types) {
  Cell proto = dt(T_TYPESET);
  Cell spec = block_of(types);
  return *actions::make_typed(&proto, &spec);
}

// Worked out once and compared with the names test::raised returns.
const std::string INVALID_ARG = test::error_name(err::script::INVALID_ARG);

TEST(Typeset, BitsAreReadMostSignificantFirstFromWordOne) {
  Cell t = typeset_of({dt(T_INTEGER)});
  // Id 11 is byte 11 / 8 = 1, and within that byte the bit is 0x80 >> (11 % 8) = 0x10, so w1 is
  // 0x10 << 8 = 0x1000.
  EXPECT_EQ(t.w1, 0x1000u) << "id 11: byte 1, bit 0x10";
  EXPECT_EQ(t.w2 | t.w3, 0u);
  Cell all;
  typeset::make_all(&all);
  // make_all sets every id below BITS except T_UNSET, checked id by id.
  for (int id = 0; id < typeset::BITS; id++) EXPECT_EQ(typeset::has(&all, id), id != T_UNSET) << id;
}

TEST(Typeset, Make) {
  Cell small = typeset_of({dt(T_NONE), dt(T_INTEGER)});
  // The typeset in the spec adds its two bits to logic!, giving three types.
  Cell merged = typeset_of({small, dt(T_LOGIC)});
  for (uint8_t id : {T_NONE, T_LOGIC, T_INTEGER}) EXPECT_TRUE(typeset::has(&merged, id)) << int(id);
  EXPECT_EQ(typeset::count(&merged), 3);
  Cell proto = dt(T_TYPESET);
  // to_typed hands back the very pointer it was given, not a new cell.
  EXPECT_EQ(actions::to_typed(&proto, &small), &small) << "a typeset! is its own conversion";
  // A non-datatype element inside the block raises INVALID_ARG, while a spec that is not a block
  // at all raises BAD_TO_ARG (below).
  EXPECT_EQ(test::raised([] { typeset_of({values::integer(3)}); }), INVALID_ARG);
  Cell three = values::integer(3);
  EXPECT_EQ(test::raised([&] { actions::make_typed(&proto, &three); }),
            test::error_name(err::script::BAD_TO_ARG));
}

TEST(Typeset, MoldAndForm) {
  struct Case { Cell value; bool only; const char* text; };
  // Names come out in id order, not spec order: integer! is given first but none! is printed
  // first; only drops the make wrapper, and an empty typeset gives empty brackets or empty text.
  const Case cases[] = {
      {typeset_of({}), false, "make typeset! []"},
      {typeset_of({dt(T_INTEGER), dt(T_NONE)}), false, "make typeset! [none! integer!]"},
      {typeset_of({dt(T_INTEGER), dt(T_NONE)}), true, "none! integer!"},
      {typeset_of({}), true, ""},
  };
  for (const Case& c : cases) {
    // The expected texts show this start is empty, so out holds only what mold writes.
    Cell out = actions::form_to_string(&values::unset);
    // INT_MAX as the budget, so nothing is cut.
    actions::mold_typed(&c.value, &out, {.only = c.only}, INT_MAX);
    EXPECT_EQ(string::to_utf8(&out), c.text);
    if (!c.only) {
      // form of a typeset matches its mold without only.
      EXPECT_EQ(test::form(c.value), c.text);
    }
  }
  // A part budget stops the names once it has gone below zero.
  Cell t = typeset_of({dt(T_NONE), dt(T_LOGIC), dt(T_INTEGER)});
  Cell out = actions::form_to_string(&values::unset);
  Cell part = values::integer(20);
  // Budget 20 minus "make typeset! [" (15) minus "none! " (6) is -1, so logic! is never written
  // and -1 is returned.
  EXPECT_EQ(actions::mold_typed(&t, &out, {.part = &part}, 20), -1);
  EXPECT_EQ(string::to_utf8(&out), "make typeset! [none! ");
}

TEST(Typeset, SetOperations) {
  const Cell a = typeset_of({dt(T_NONE), dt(T_INTEGER)});
  const Cell b = typeset_of({dt(T_INTEGER), dt(T_LOGIC)});
  struct Case { int op; Cell second; std::initializer_list<uint8_t> result; };
  // With a = none!+integer! and b = integer!+logic!: difference and xor both keep the types in
  // exactly one set, exclude keeps a less b, and unique gives a unchanged. A bare datatype as
  // second argument acts as a one-type set.
  const Case cases[] = {
      {OP_UNION, b, {T_NONE, T_LOGIC, T_INTEGER}},
      {OP_OR, dt(T_LOGIC), {T_NONE, T_LOGIC, T_INTEGER}},
      {OP_INTERSECT, b, {T_INTEGER}},
      {OP_AND, dt(T_NONE), {T_NONE}},
      {OP_DIFFERENCE, b, {T_NONE, T_LOGIC}},
      {OP_XOR, b, {T_NONE, T_LOGIC}},
      {OP_EXCLUDE, b, {T_NONE}},
      {OP_UNIQUE, b, {T_NONE, T_INTEGER}},
  };
  for (const Case& c : cases) {
    // a and the second value become the two frame arguments, and the cell do_bitwise leaves is the
    // result.
    Cell r = test::call_on_frame({a, c.second}, [&] { typeset::do_bitwise(c.op); });
    ASSERT_TRUE(r.is(T_TYPESET));
    // The expected set is built bit by bit with add_type, apart from make.
    Cell want = typeset_of({});
    for (uint8_t id : c.result) {
      Cell type = dt(id);
      typeset::add_type(&want, &type);
    }
    EXPECT_TRUE(actions::compare(&r, &want, C_EQUAL)) << c.op << ": " << test::mold(r);
  }
  // The action entries are the same operations.
  Cell r = test::call_on_frame({a, b}, actions::and_t);
  EXPECT_EQ(test::mold(r), "make typeset! [integer!]");
  // Unlike a datatype!, none! as the second argument raises INVALID_ARG.
  EXPECT_EQ(test::raised([&] { test::call_on_frame({a, values::none}, actions::or_t); }),
            INVALID_ARG);
}

TEST(Typeset, ComplementListsEveryOtherType) {
  Cell t = typeset_of({dt(T_INTEGER)});
  Cell c = test::call_on_frame({t}, actions::complement);
  EXPECT_EQ(t.w1, 0x1000u) << "the original is left alone";
  EXPECT_EQ(c.w3, 0xFFFFFFFFu) << "every bit flips, those past the last type too";
  Cell block;
  typeset::to_block(&c, &block);
  SeriesBuffer* b = memory::buffer_of(series_cell::node(&block));
  // Ids 1 to the highest registered one that a typeset can hold (test types of
  // other suites may register past its 96 bits).
  int last = std::min(datatype::highest_id(), typeset::BITS - 1);
  // Ids 1 to last are last ids, and integer! is missing, so there are last - 1 entries; e.g. last
  // = 20 gives 19.
  ASSERT_EQ(static_cast<int>(b->length()), last - 1);
  int expected = 1;
  for (Cell* v = b->cells(); v < b->cell_tail(); v++, expected++) {
    // Skips the one id that the complement does not hold.
    if (expected == T_INTEGER) expected++;
    EXPECT_TRUE(v->is(T_DATATYPE));
    // A datatype cell keeps its id in w1.
    EXPECT_EQ(v->w1, uint32_t(expected));
  }
}

TEST(Typeset, FindAndCompare) {
  Cell t = typeset_of({dt(T_INTEGER), dt(T_NONE)});
  struct Case { Cell value; bool found; };
  for (const Case& c : {Case{dt(T_INTEGER), true}, Case{dt(T_LOGIC), false}}) {
    Cell r = test::call_on_frame({t, c.value},
                                 actions::find);
    EXPECT_EQ(logic::get(&r), c.found);
  }
  EXPECT_EQ(test::raised([&] {
              // A value that is not a datatype raises INVALID_ARG; here find is called through
              // frame_call inside the frame.
              test::call_on_frame({t, values::integer(11)}, [] {
                actions::find(test::frame_call());
              });
            }),
            INVALID_ARG);
  Cell one = typeset_of({dt(T_LOGIC)});
  Cell same = typeset_of({dt(T_NONE), dt(T_INTEGER)});
  // Equal sets compare as 0 whatever the spec order was; unequal ones give 1 under strict
  // equality.
  EXPECT_EQ(actions::compare_typed(&t, &same, C_EQUAL), 0);
  EXPECT_EQ(actions::compare_typed(&t, &one, C_STRICT_EQUAL), 1);
  // Two types against one gives 1, and the reverse gives -1.
  EXPECT_EQ(actions::compare_typed(&t, &one, C_SORT), 1) << "sorting counts the types";
  EXPECT_EQ(actions::compare_typed(&one, &t, C_SORT), -1);
  // A typeset against none! is not comparable rather than unequal.
  EXPECT_EQ(actions::compare_typed(&t, &values::none, C_EQUAL), COMPARE_NOT_COMPARABLE);
  // Through actions::compare, an ordering test such as C_LESSER raises INVALID_COMPARE.
  EXPECT_EQ(test::raised([&] { actions::compare(&t, &one, C_LESSER); }),
            test::error_name(err::script::INVALID_COMPARE));
}

}  // namespace
}  // namespace zol
