// The word family (word!, set-word!, lit-word!, get-word!, refinement!) and issue!.
//
// All six share one cell: word 1 the node of the context the word is bound to (the
// global context for every fresh word), word 2 the symbol id as spelled, word 3
// the word's value slot in that context, -1 while unresolved. They differ in how
// they evaluate and how they are written: x, x:, 'x, :x, /x and #x.
#pragma once
#include <cstdint>

#include "runtime/cell/cell.h"

namespace zol::word {

// While set (during start-up), every word made by load, make_global and the issue
// makers is also appended to the root block, so that it stays reachable.
extern bool startup;

void init();   // registers word!, set-word!, lit-word!, get-word!, refinement!

inline bool any_word(uint8_t type) { return type >= T_WORD && type <= T_ISSUE; }

// Makers. `type` re-types the made word (word! unless given).
Cell load(const char* name, uint8_t type = T_WORD);
Cell make_global(uint32_t symbol);
void load_into(const char* name, NodeRef block, uint8_t type = T_WORD);
Cell* make_at(uint32_t symbol, Cell* out);
Cell* push(const Cell* word, uint8_t type = T_WORD);
void copy_to_startup(const Cell* word);

// The word's value copied onto a new stack cell.
Cell* get_value(const Cell* word);

// A new string! on the stack holding a copy of the spelling.
Cell* to_string(const Cell* word);

// The type of the value the spelling loads as, through the lexer.
int lex_type(const Cell* word);

// Installed by the lexer: the datatype a UTF-8 spelling loads as, and the
// conversion of a string! or char! to a word type.
extern int (*scan_type)(const uint8_t* utf8, uint32_t length);
extern Cell* (*from_text)(Cell* spec, int type);

}  // namespace zol::word

namespace zol::refinement {
// A refinement! of the interned name with no context, kept on the root block.
Cell load(const char* name);
}  // namespace zol::refinement

namespace zol::issue {
void init();   // registers issue!
Cell* load(Cell* out, const char* name);
void load_into(const char* name, NodeRef block);
}  // namespace zol::issue
