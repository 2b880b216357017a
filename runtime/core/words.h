// Symbols the runtime itself refers to, interned once at start-up.
#pragma once
#include <cstdint>

#include "runtime/core/known_words.h"

namespace zol::words {

// One variable per word of known_words.h (words::self, words::local, ...): the
// word's symbol id, valid once init() has run.
#define ZOL_KNOWN_WORD(name, spelling) extern uint32_t name;
ZOL_KNOWN_WORDS(ZOL_KNOWN_WORD)
#undef ZOL_KNOWN_WORD

// Interns the start-up symbols (the symbol table must exist).
void init();

// How many times init() has run. A module that keeps symbol ids of a closed list
// of its own (a dialect's keywords) notes the count it interned them at and
// interns them again when it differs, since each start-up makes the symbol table
// anew.
extern uint32_t generation;

}  // namespace zol::words
