// The registry of prepared forms: what the evaluator derives from a block's cells
// (which cells are calls, operators, literals...) and may trust only while the
// block is unchanged.
//
// A form belongs to one buffer, named by the buffer's link word (runtime/memory/
// memory.h): LINK_NONE, LINK_RAN_ONCE ("ran once: build a form on the next run")
// or an id of this registry. Every writer of the buffer's cells clears the link
// (the barrier), which tells the registry through memory::link_dropped; a buffer
// freed or abandoned does the same. The registry never looks inside a form: it
// owns it and frees it with the function given to init once it is dropped and
// nobody runs it (pinned). Where its forms follow node moves (they rewrite their
// own node words when the collector moves nodes), a block whose node words the
// collector rewrites keeps its link.
//
// Verify mode (ZOL_VERIFY_FORMS=1) proves the barrier: each entry keeps a copy of
// the block's cells as they were at attach (its node words rewritten as the
// block's are), and check() aborts, naming what differs, when a block whose link
// still names its entry no longer matches it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/memory/memory.h"

namespace zol::interpreter::prepared {

using FreeFn = void (*)(void* form);

// What the registry is told of the forms it holds.
struct Forms {
  FreeFn free = nullptr;       // frees a form (null: the forms are not the registry's
                               // to free)
  bool follow_moves = false;   // the forms rewrite their own node words when nodes
                               // move, so a rewritten block keeps its link
};

// Installs the drop hook, takes what the forms are and reads ZOL_VERIFY_FORMS.
void init(const Forms& forms);
// What init was given last (the flat code's forms, once the interpreter started).
const Forms& installed();
// ZOL_VERIFY_FORMS=1 in the environment.
extern bool verify;

// Attaches a form (may be null) to a block's current buffer, whose link should be
// LINK_NONE or LINK_RAN_ONCE (a form already attached is dropped): sets the link and
// answers the id.
uint32_t attach(SeriesBuffer* b, void* form);
// Makes the entry of a block's buffer hold a form: the entry its link names, or one
// attached now when it names none. A form the entry held before is freed (as a drop
// frees it): the block is unchanged, so this is no edit. Answers the id.
uint32_t hold(SeriesBuffer* b, void* form);
// Makes another block's buffer name the entry `id` (attached to one of them): one
// entry stands for several blocks, dropped for all of them as soon as any one is
// edited, freed or held by another form; its id is handed out again once each has
// dropped its link. Nothing is done when the entry is dropped already.
void share(SeriesBuffer* b, uint32_t id);
// The form a link names, or null (link below LINK_FIRST_ID, or dropped): read
// inline, where every call of a compiled function and every warm loop step looks.
extern void* const* forms;   // the forms by id - LINK_FIRST_ID
extern uint32_t form_count;
inline void* form_of(uint32_t link) {
  uint32_t at = link - LINK_FIRST_ID;   // links below the first id wrap past the count
  return at < form_count ? forms[at] : nullptr;
}
// A running form is pinned: a drop while pinned frees it only at the last unpin.
void pin(uint32_t id);
void unpin(uint32_t id);
// Verify mode: compares the block's cells with the copy taken at attach. A
// difference while the link still names the entry is a missed barrier: prints the
// block position and the old and new cell words to stderr and aborts.
void check(const SeriesBuffer* b);
// Verify mode: the block's cells were rewritten in place by the owner of its form,
// which keeps the link because its form follows the rewrite: the copy is taken again.
void rewritten(const SeriesBuffer* b);
// Entries attached and not yet freed.
size_t live_forms();

}  // namespace zol::interpreter::prepared
