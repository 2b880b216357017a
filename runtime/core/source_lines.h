// The lines of the blocks loaded from script files, for the reports of errors.
//
// A cell has one new-line bit, which cannot count blank and comment lines, so the
// line of each value of a script's blocks is kept beside them here: the lexer
// records, for each block and paren it makes while loading a script, the line of
// each of its values (the tokens' lines), and the error report looks up the line
// of the code near the error only when it is formed. Nothing is kept for any other
// load (the library's own blocks, `load`, the console's commands), and nothing is
// looked up while code runs.
//
// The table is weak: an entry lives only while its block does (a sweeper asks
// `collector::survives` at each cycle), and follows its node when the collector
// moves nodes. An entry holds while its block keeps the length it was loaded
// with: a block edited to another length (the preprocessor's directives) gives no
// line rather than a wrong one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cell/cell.h"

namespace zol::source_lines {

// What one load of a script records. A block's values mostly share a line or
// move on by one, so a block keeps the line of its first value and, for each
// value after it, one byte of steps: the lines it moves on from the value before,
// or STEP_ESCAPE and then the line itself in 4 bytes for a step of STEP_ESCAPE
// lines or more. A script costs about a byte a value and 16 bytes a block.
struct Batch {
  struct Block {
    NodeRef node;
    uint32_t line;    // its first value's line
    uint32_t first;   // where its steps start in `steps`
    uint32_t count;   // its length when loaded
  };
  static constexpr uint8_t STEP_ESCAPE = 255;
  std::vector<uint8_t> steps;
  std::vector<Block> blocks;

  // Records a block of `count` values (at least one) on these lines, in order.
  void add(NodeRef node, const uint32_t* lines, uint32_t count);
  // The line of a block's value at `index` (below its count).
  uint32_t line_of(const Block& block, uint32_t index) const;
};

// Empties the table and registers its sweeper and its move hook (start-up).
void init();

// Keeps a batch's lines for its blocks, loaded from `file` (its molded name).
void keep(const std::u32string& file, Batch&& batch);

// Where the value a block or paren cell stands at was loaded from: the molded
// file name and the line (a block at its tail: its last value's line). False for
// a block not loaded from a script, or edited since.
struct Place {
  std::u32string file;
  uint32_t line = 0;
};
bool place_of(const Cell* at, Place* place);

// The methods an object made from a prototype copies: each copy's body is made
// at run time and has no lines, but it shares its spec with the method it was
// copied from. The copy notes the body it copies by that spec (the first body
// noted for a spec stays: a copy of a copy leads to the first), weakly, as the
// table holds blocks; a note costs one probe of a small cache once made.
namespace noted {
constexpr size_t SLOTS = 32;
extern NodeRef specs[SLOTS];   // specs noted lately, by a hash of their node
inline NodeRef& slot(NodeRef spec) { return specs[(spec ^ spec >> 5) % SLOTS]; }
void note(NodeRef spec, const Cell* body);
}  // namespace noted
inline void copied_method(const Cell* spec, const Cell* body) {
  NodeRef node = series_cell::node(spec);
  if (noted::slot(node) != node) noted::note(node, body);
}
// The body noted for a spec, or false.
bool original_body(const Cell* spec, Cell* body);

// When `at` stands in `copy` or a block copied with it (`copy` a deep copy of
// `original`), moves it to the same place in `original`, whose lines it then
// reads. False, with `at` unchanged, when it stands elsewhere or the two no
// longer match there.
bool to_original(const Cell* copy, const Cell* original, Cell* at);

// The blocks that have lines kept (for tests).
size_t blocks_kept();

}  // namespace zol::source_lines
