// Which code holds the blocks of a warm function's loops: the function's own code,
// once it is made, holds every block it compiled as jumps (a loop's blocks, the
// case, any, all and switch inside them, their arms), though the loop natives made
// codes of those blocks first, while the function ran on the general path. A block
// left held by such a code sends its construct to the native's walk for as long as
// the function's code lives: the wildcard matcher's case in a while did so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/prepared.h"
#include "interpreter/trace.h"
#include "runtime/collector/collector.h"
#include "runtime/memory/memory.h"
#include "support.h"

namespace zol {
namespace {

namespace prepared = interpreter::prepared;

// Read through const access only: a block's cells taken for writing drop its link.
const SeriesBuffer* buffer_of(const Cell& blk) {
  return memory::buffer_of(series_cell::node(&blk));
}
void* form_of(const Cell& blk) { return prepared::form_of(buffer_of(blk)->link); }

// The blocks inside a block, at any depth, the block itself first.
void blocks_in(const Cell& blk, std::vector<Cell>* out) {
  out->push_back(blk);
  const SeriesBuffer* b = buffer_of(blk);
  for (uint32_t i = 0; i < b->cell_count(); i++)
    if (b->cells()[i].is(T_BLOCK)) blocks_in(b->cells()[i], out);
}

TEST(FlatHeldBlocks, AFunctionsCodeHoldsItsLoopsAndTheirInnerBlocks) {
  if (trace::general_path) GTEST_SKIP() << "the general path alone (ZOL_GENERAL_EVAL=1) makes no code";
  struct Case {
    const char* name;
    const char* function;
    const char* call;
  };
  const Case cases[] = {
      {"a case of any and all in a while",
       "f: func [n /local i s] [i: 0 s: 0 while [i < n] [i: i + 1 case [i = 1 [s: s + 1] any "
       "[i = 2 all [integer? i i = 3]] [s: s + 10] true [s: s + 100]]] s]",
       "f 5"},
      {"a switch in a foreach",
       "f: func [b /local w c] [c: 0 foreach w b [switch w [a [c: c + 1] b [c: c + 2]]] c]",
       "f [a b a c]"},
      {"a case in a repeat in a loop",
       "f: func [n /local i s] [s: 0 loop 2 [repeat i n [case [odd? i [s: s + i] true [s: s - 1]]]] s]",
       "f 4"},
  };
  // A collection drops the codes that do not run: none while the runs are read.
  collector::Pause no_collection;
  for (const Case& c : cases) {
    test::eval(c.function);
    for (int run = 0; run < 3; run++) test::eval(c.call);
    Cell body = test::eval_value("body-of :f");
    test::HeldCells hold(&body);
    void* code = form_of(body);
    ASSERT_NE(code, nullptr) << c.name << ": the body has code";
    std::vector<Cell> blocks;
    blocks_in(body, &blocks);
    for (size_t k = 1; k < blocks.size(); k++)
      EXPECT_EQ(form_of(blocks[k]), code) << c.name << ": block " << k << " of the body";
  }
}

}  // namespace
}  // namespace zol
