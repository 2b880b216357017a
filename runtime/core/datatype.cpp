// The datatype registry (see datatype.h).
#include "runtime/core/datatype.h"

#include <cstdlib>
#include <cstring>

#include "runtime/base/system.h"

namespace zol::datatype {

// Indexed by type id and then by slot minus one. Row 0 is never written, since register_type
// ignores id 0.
ActionFn action_table[256][ACTION_SLOTS];

namespace {
TypeInfo types[256];
// The largest id registered so far. It bounds how many rows reset clears.
int highest = 0;
}  // namespace

void register_type(int id, int parent, const char* name, std::span<const ActionFn> slots) {
  if (slots.size() != ACTION_SLOTS) {
    system::print({system::PrintItem::str("*** Datatype Error: invalid actions count for type: "),
                   system::PrintItem::integer(id), system::PrintItem::chr('\n'),
                   system::PrintItem::str("*** Found: "),
                   system::PrintItem::integer(static_cast<int32_t>(slots.size())),
                   system::PrintItem::chr('\n'), system::PrintItem::str("*** Expected: "),
                   system::PrintItem::integer(ACTION_SLOTS), system::PrintItem::chr('\n')});
    // The slot count is checked before the id. A bad count ends the process even when the id would
    // have been ignored.
    std::exit(0);
  }
  // Ids outside 1..255 are dropped without a message.
  if (id < 1 || id > 255) return;
  if (id > highest) highest = id;
  TypeInfo& t = types[id];
  t.name = name;
  size_t len = std::strlen(name);
  // Only one trailing '!' is left out: "error!" has length 6 and name_length 5. An empty name
  // gives 0.
  t.name_length = static_cast<uint32_t>(len > 0 && name[len - 1] == '!' ? len - 1 : len);
  t.parent = static_cast<uint8_t>(parent);
  t.registered = true;
  for (int a = 0; a < ACTION_SLOTS; a++) {
    ActionFn fn = slots[a];
    // Copies the parent's entry as it already stands, so later changes to the parent's row do not
    // reach this type. With parent 0, INHERIT becomes nullptr.
    if (fn == INHERIT) fn = parent ? action_table[parent][a] : nullptr;
    action_table[id][a] = fn;
  }
}

ActionRow make_row(ActionFn fill, std::initializer_list<ActionEntry> entries,
                   std::initializer_list<std::span<const ActionEntry>> groups) {
  ActionRow row;
  for (ActionFn& s : row.slots) s = fill;
  auto put = [&row](const ActionEntry& e) {
    // Slots are 1-based, and entries outside 1..62 are skipped. A later entry for the same slot
    // replaces an earlier one.
    if (e.slot >= 1 && e.slot <= ACTION_SLOTS) row.slots[e.slot - 1] = e.fn;
  };
  for (std::span<const ActionEntry> group : groups)
    for (const ActionEntry& e : group) put(e);
  // Own entries go last, so they override anything set by groups.
  for (const ActionEntry& e : entries) put(e);
  return row;
}

void register_type(int id, int parent, const char* name, const ActionRow& row) {
  register_type(id, parent, name, std::span<const ActionFn>(row.slots, ACTION_SLOTS));
}

const TypeInfo& info(uint8_t type) { return types[type]; }
// A type that has no name yet reads as "?".
const char* name(uint8_t type) { return types[type].name ? types[type].name : "?"; }
int highest_id() { return highest; }
void set_word_symbol(uint8_t type, uint32_t symbol) { types[type].word_symbol = symbol; }

// Only the rows registered so far: the tables start as zeros, and clearing all
// 256 rows would touch 130 KB at every start for nothing.
void reset() {
  std::memset(action_table, 0, sizeof action_table[0] * (size_t(highest) + 1));
  std::memset(types, 0, sizeof types[0] * (size_t(highest) + 1));
  highest = 0;
}

}  // namespace zol::datatype
