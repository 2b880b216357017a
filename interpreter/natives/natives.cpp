// The natives table (see natives.h): the list of native_list.h expanded, and the
// stand-in of those not built yet.
#include "interpreter/natives/natives.h"

#include "interpreter/natives/native_list.h"
#include "interpreter/natives/natives_internal.h"
#include "runtime/core/action_types.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/native.h"
#include "runtime/core/error.h"

namespace zol::natives {
namespace {

#define ZOL_NATIVE_ENTRY(ID, name, fn, ...) {name, fn, #__VA_ARGS__},
#define ZOL_STAND_IN_ENTRY(ID, name) {name, nullptr, ""},
const Entry TABLE[] = {ZOL_NATIVES(ZOL_NATIVE_ENTRY, ZOL_STAND_IN_ENTRY)};
#undef ZOL_NATIVE_ENTRY
#undef ZOL_STAND_IN_ENTRY
static_assert(std::size(TABLE) <= size_t(native::TABLE_SIZE));

// The comparison natives, which stand next to each other in the list, with their
// comparison codes.
struct Comparison {
  Index native;
  int code;
};
constexpr Comparison COMPARISONS[] = {
    {N_EQUAL_Q, C_EQUAL},
    {N_NOT_EQUAL_Q, C_NOT_EQUAL},
    {N_STRICT_EQUAL_Q, C_STRICT_EQUAL},
    {N_LESSER_Q, C_LESSER},
    {N_GREATER_Q, C_GREATER},
    {N_LESSER_OR_EQUAL_Q, C_LESSER_EQUAL},
    {N_GREATER_OR_EQUAL_Q, C_GREATER_EQUAL},
    {N_SAME_Q, C_SAME},
};
constexpr bool comparisons_adjoin() {
  for (size_t i = 0; i < std::size(COMPARISONS); i++)
    if (COMPARISONS[i].native != COMPARISONS[0].native + int32_t(i)) return false;
  return true;
}
// comparison_of finds a native by its distance from the first comparison.
static_assert(comparisons_adjoin());

// The one stand-in of the natives not built yet.
void stand_in_call(NativeCall) { not_done(); }

}  // namespace

NativeFn table[native::TABLE_SIZE];

std::span<const Entry> entries() { return TABLE; }

void register_native(int32_t index) {
  const Entry& e = TABLE[index - 1];
  table[index - 1] = e.fn ? e.fn : stand_in_call;
}

void out_of_memory() { fire(err::internal::NO_MEMORY); }

void not_done() {
  Cell name = stack::find_function_frame();
  fire(err::internal::NOT_DONE, &name);
}

int comparison_of(int32_t index) {
  int i = index - COMPARISONS[0].native;
  return i >= 0 && i < int(std::size(COMPARISONS)) ? COMPARISONS[i].code : -1;
}

int32_t return_index() { return N_RETURN; }
int32_t if_index() { return N_IF; }
int32_t unless_index() { return N_UNLESS; }
int32_t either_index() { return N_EITHER; }
int32_t while_index() { return N_WHILE; }
int32_t modulo_index() { return N_MODULO; }
int32_t case_index() { return N_CASE; }
int32_t any_index() { return N_ANY; }
int32_t all_index() { return N_ALL; }
int32_t switch_index() { return N_SWITCH; }
int32_t reduce_index() { return N_REDUCE; }
int32_t compose_index() { return N_COMPOSE; }

int kind_of_loop(int32_t index) {
  switch (index) {
    case N_LOOP: return int(LoopKind::LOOP);
    case N_REPEAT: return int(LoopKind::REPEAT);
    case N_FOREVER: return int(LoopKind::FOREVER);
    case N_FOREACH: return int(LoopKind::FOREACH);
    case N_FORALL: return int(LoopKind::FORALL);
    case N_UNTIL: return int(LoopKind::UNTIL);
    default: return -1;
  }
}

}  // namespace zol::natives
