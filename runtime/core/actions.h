// The action layer: between the callers of the 62 generic actions and the
// datatypes' implementations.
//
// Each action has two call forms. The stack-level entry (named after the action)
// has the natives' signature (runtime/core/native_call.h): it reads its arguments
// and refinements through the call's view and leaves its result in the frame's
// first cell. The typed form (`_typed`) takes explicit parameters: the argument
// cells, then per refinement a flag, or its argument cell (nullptr when unused).
// Both look the implementation up by the first argument's datatype; a type that
// leaves the slot unsupported raises script expect-arg.
#pragma once
#include "runtime/core/action_list.h"
#include "runtime/core/action_types.h"
#include "runtime/cell/cell.h"
#include "runtime/core/native_call.h"

namespace zol::actions {

// The stack-level entries by slot (slot s at index s - 1): what action! values
// call. Slot 8 (set-path) has no entry: path assignment goes through eval-path.
extern NativeFn generic[ACTION_SLOTS];
void init();

// Lookup: the implementation of `slot` for a type, for the current frame's first
// argument, or for a given value.
ActionFn get_action_ptr_from(uint8_t type, int slot, const Cell* value);
ActionFn get_action_ptr(int slot);
ActionFn get_action_ptr_of(const Cell* value, int slot);
// Lookup for a path step; an unsupported step raises bad-path-type2 (no path) or
// bad-path-type (with the path cut after the element's position).
ActionFn get_action_ptr_path(const Cell* parent, int slot, const Cell* path,
                             const Cell* element, int position);
// The index of pick/poke from the frame's second cell: true 1, false 2, integer!
// and char! their value, anything else 0.
int32_t get_index_argument();

// Raises script expect-arg for a value of `type` given to the function being
// called (the word of the nearest named frame, an operator's own word too), naming
// the `argument`-th word of its spec (refinements count, as on the frame).
[[noreturn]] void fire_expect_arg(uint8_t type, int argument = 0);
// The same naming the argument of a refinement (a native's frame holds only the
// refinements used, so its offset is no spec position).
[[noreturn]] void fire_expect_refinement_arg(uint8_t type, const char* refinement);

// Stack-level entries, one per row of action_list.h, with their refinement
// constants. Minimal ones hand the frame to the implementation; the others convert
// the refinements and call the typed form.
#define ZOL_ACTION_DECLARATION(SLOT, name, fn, ...) ZOL_DECLARE_NATIVE_FN(fn, __VA_ARGS__)
#define ZOL_NO_DECLARATION(SLOT, name)
ZOL_ACTIONS(ZOL_ACTION_DECLARATION, ZOL_NO_DECLARATION)
#undef ZOL_ACTION_DECLARATION
#undef ZOL_NO_DECLARATION

// Typed forms. make and to dispatch on the type a datatype! prototype denotes.
Cell* make_typed(Cell* proto, Cell* spec);
Cell* to_typed(Cell* proto, Cell* spec);
Cell* random_typed(Cell* value, bool seed, bool secure, bool only);
Cell* reflect_typed(Cell* value, uint32_t field_symbol);
int form_typed(const Cell* value, Cell* buffer, const Cell* part_arg, int limit);
int mold_typed(const Cell* value, Cell* buffer, const MoldOptions& how, int limit);
// `position` (the element's, -1 outside a path) only names the step in errors.
Cell* eval_path_typed(Cell* parent, Cell* element, Cell* value, Cell* path, int position);
Cell* negate_typed(Cell* value);
Cell* round_typed(Cell* value, const Cell* scale, rounding::Mode mode);
bool even_q_typed(const Cell* value);
bool odd_q_typed(const Cell* value);
Cell* complement_typed(Cell* value);
Cell* append_typed(Cell* series, Cell* value, int32_t part, bool only, int32_t dup);
Cell* insert_typed(Cell* series, Cell* value, int32_t part, bool only, int32_t dup);
Cell* change_typed(Cell* series, Cell* value, int32_t part, bool only, int32_t dup);
Cell* clear_typed(Cell* series);
Cell* copy_typed(Cell* value, Cell* destination, const Cell* part, bool deep,
                 const Cell* types);
Cell* find_typed(Cell* series, const Cell* value, const FindOptions& how = {});
int32_t length_q_typed(const Cell* series);
Cell* move_typed(Cell* origin, Cell* target, const Cell* part);
Cell* pick_typed(Cell* series, int32_t index, Cell* index_cell);
Cell* poke_typed(Cell* series, int32_t index, Cell* value, Cell* index_cell);
Cell* put_typed(Cell* series, Cell* key, Cell* value, bool case_);
Cell* remove_typed(Cell* series, const Cell* part, const Cell* key);
Cell* reverse_typed(Cell* series, const Cell* part, const Cell* skip);
Cell* select_typed(Cell* series, const Cell* value, const FindOptions& how = {});
Cell* sort_typed(Cell* series, const SortOptions& how = {});
Cell* swap_typed(Cell* first, Cell* second);
Cell* take_typed(Cell* series, const Cell* part, bool deep, bool last);
Cell* trim_typed(Cell* series, const TrimOptions& how = {});
Cell* create_typed(Cell* port);
Cell* close_typed(Cell* port);
Cell* delete_typed(Cell* file);
Cell* modify_typed(Cell* target, Cell* field, Cell* value, bool case_);
Cell* open_typed(Cell* port, bool new_, bool read, bool write, bool seek, const Cell* allow);
Cell* open_q_typed(Cell* port);
Cell* query_typed(Cell* target);
Cell* read_typed(Cell* source, const Cell* part, const Cell* seek, bool binary, bool lines,
                 bool info, const Cell* as);
Cell* rename_typed(Cell* from, Cell* to);
Cell* update_typed(Cell* port);
Cell* write_typed(Cell* destination, Cell* data, bool binary, bool lines, bool info,
                  bool append, const Cell* part, const Cell* seek, const Cell* allow,
                  const Cell* as);

// Comparison (operation codes in action_types.h). compare_typed answers the raw
// order (-1, 0, 1, or -2 when not comparable); compare answers the truth of the
// operation, raising invalid-compare when an ordering meets values that cannot be
// ordered; compare_op compares the frame's two arguments into a logic! result.
// order_truth is compare's second half: the truth of `op` for the raw order r of a
// and b (a code without a truth is fatal).
int compare_typed(const Cell* a, const Cell* b, int op);
bool compare(const Cell* a, const Cell* b, int op);
bool order_truth(int r, int op, const Cell* a, const Cell* b);
Cell* compare_op(int op);

// Conveniences for runtime code and tests: a new string! holding the form or mold.
Cell form_to_string(const Cell* value);
Cell mold_to_string(const Cell* value, bool all = false);

}  // namespace zol::actions
