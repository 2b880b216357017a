// Symbol records: the cells of the symbol table's block, which the engine makes
// when it interns a name (runtime/core/symbol.h has the symbols themselves).
//
// A symbol record is one cell:
//   header  symbol!
//   word 1  alias: -1, or the id of the first-interned spelling that differs from
//           this one only in ASCII letter case (always a symbol without alias)
//   word 2  node of the name as a string!, 0 until first asked for
//   word 3  node of the UTF-8 name: its bytes then a NUL, the tail at the NUL
// Case-insensitivity of the language rests on the alias: comparisons that ignore
// case compare resolve(id). Only ASCII letters fold; spellings that differ in the
// case of any other letter are unrelated symbols. Symbols are never removed.
#pragma once
#include <cstdint>

#include "runtime/cell/cell.h"
#include "runtime/memory/memory.h"

namespace zol::symbol {

// The symbol records, a symbol id being a 1-based index into them (made by
// symbol::init_table).
extern NodeRef block;

inline Cell* record_of(uint32_t id) { return memory::buffer_of(block)->cells() + (id - 1); }
inline int32_t get_alias(uint32_t id) { return int32_t(record_of(id)->w1); }
inline uint32_t resolve(uint32_t id) {
  int32_t alias = get_alias(id);
  return alias > 0 ? uint32_t(alias) : id;
}

// ASCII letter folding for names (to upper case, as text comparison folds).
inline uint8_t fold_ascii(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 0x20) : c; }

}  // namespace zol::symbol
