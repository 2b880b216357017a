// Symbols: every spelling of a word is interned once and known afterwards by its
// symbol id, a 1-based index into the block of symbol records (their layout and
// the case-insensitive identity `resolve`: runtime/hashtable/symbol_records.h).
#pragma once
#include <cstdint>

#include "runtime/cell/cell.h"
#include "runtime/hashtable/symbol_records.h"
#include "runtime/memory/memory.h"

namespace zol::symbol {

extern NodeRef table;   // the symbol table: a hash table over `block`

void init();          // registers symbol!
void init_table();    // makes the records block (rooted) and the symbol table

uint32_t make(const char* utf8);
uint32_t make_len(const uint8_t* utf8, uint32_t length);
uint32_t make_from_string(const Cell* string);
// Interns ignoring ASCII case: an existing spelling of any case is answered.
uint32_t make_cased(const char* utf8);

// The record with its name string made.
Cell* get(uint32_t id);
// The UTF-8 name, NUL-terminated, and its length in bytes.
const char* get_c_string(uint32_t id);
uint32_t name_length(uint32_t id);
int32_t count();

// The names of two symbols compared as text under a comparison op: -1, 0 or 1.
int compare_names(uint32_t a, uint32_t b, int op);

}  // namespace zol::symbol
