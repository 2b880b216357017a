// native!, action! and op! (see native.h): making, reflection and text.
#include "runtime/datatypes/native.h"

#include <string>
#include <vector>

#include "runtime/collector/collector.h"
#include "runtime/core/action_types.h"
#include "runtime/core/context.h"
#include "runtime/core/datatype.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/core/error.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/memory/memory.h"

namespace zol::native {
namespace {

bool is_symbol(const Cell* c, uint32_t known) {
  return symbol::resolve(word_cell::symbol(c)) == symbol::resolve(known);
}

int32_t table_size(uint8_t type) { return type == T_NATIVE ? TABLE_SIZE : ACTION_SLOTS; }

// The refinements of a spec, up to /local.
int32_t refinement_count(const Cell* spec) {
  int32_t n = 0;
  SeriesBuffer* b = block::buffer(spec);
  for (int32_t i = series_cell::head(spec); i < int32_t(b->length()); i++) {
    const Cell* c = b->cells() + i;
    if (!c->is(T_REFINEMENT)) continue;
    if (is_symbol(c, words::local)) break;
    n++;
  }
  return n;
}

// The spec each built-in was made with at start-up, by table index (natives, then
// actions). Its C++ entry reads its frame by that spec's shape and trusts its
// types, so a spec made later must fit it.
NodeRef builtin_specs[2][TABLE_SIZE];

NodeRef& builtin_spec(uint8_t type, int32_t index) {
  return builtin_specs[type == T_NATIVE ? 0 : 1][index - 1];
}

void mark_builtin_specs() {
  for (const auto& row : builtin_specs)
    for (NodeRef node : row)
      if (node) collector::mark_block(node);
}

// One argument or refinement of a spec: its kind (the word's datatype, or
// refinement!) and, for an argument, the types it takes (every type but unset!
// without a type block).
struct Slot {
  uint8_t kind;
  Cell types;
};

std::vector<Slot> slots_of(const Cell* spec) {
  std::vector<Slot> slots;
  Cell s = *spec;
  int32_t n = block::length(&s);
  const Cell* cells = block::cell_at(&s, series_cell::head(&s));
  for (int32_t i = 0; i < n; i++) {
    const Cell& c = cells[i];
    bool typed = i + 1 < n && cells[i + 1].is(T_BLOCK);
    if (c.is(T_REFINEMENT)) {
      if (is_symbol(&c, words::local)) break;
      slots.push_back({T_REFINEMENT, values::none});
    } else if (c.is(T_WORD) || c.is(T_LIT_WORD) || c.is(T_GET_WORD)) {
      Cell types;
      if (typed) {
        typeset::clear(&types);
        Cell list = cells[i + 1];
        for (int32_t k = 0; k < block::length(&list); k++)
          typeset::add_type(&types, block::cell_at(&list, series_cell::head(&list) + k));
      } else {
        typeset::make_all(&types);
      }
      slots.push_back({c.type(), types});
    } else if (!c.is(T_SET_WORD)) {
      continue;
    }
    if (typed) i++;   // the type block read above, or the one of return:
  }
  return slots;
}

// A spec fits a built-in's when it has the built-in's arguments and refinements
// where the built-in has them, each argument taking no type the built-in's does
// not; it may go on with more (the entry never reads them).
// Only the types a value can have count: an untyped argument's set names every
// id, the abstract series! and the internal types (symbol!, context!, triple!)
// among them, which no type block names.
bool fits(const Cell* spec, const Cell* builtin) {
  std::vector<Slot> given = slots_of(spec), own = slots_of(builtin);
  if (given.size() < own.size()) return false;
  Cell counted;
  typeset::clear(&counted);
  for (int id = 1; id <= datatype::highest_id(); id++) {
    if (id == T_SYMBOL || id == T_CONTEXT || id == T_TRIPLE || id == T_SERIES) continue;
    Cell datatype = values::of_datatype(uint8_t(id));
    typeset::add_type(&counted, &datatype);
  }
  for (size_t i = 0; i < own.size(); i++) {
    const Cell& a = given[i].types;
    const Cell& b = own[i].types;
    if (given[i].kind != own[i].kind) return false;
    if ((a.w1 & ~b.w1 & counted.w1) || (a.w2 & ~b.w2 & counted.w2) ||
        (a.w3 & ~b.w3 & counted.w3))
      return false;
  }
  return true;
}

// make native! [spec index] and make action! [spec index].
Cell* make_callable(Cell* proto, Cell* spec, int type) {
  auto refuse = [&] {
    Cell make_word = context::add_global(words::make);
    Cell kind = values::of_datatype(uint8_t(type));
    fire(err::script::EXPECT_ARG, &make_word, &kind, spec);
  };
  if (!spec->is(T_BLOCK) || block::length(spec) != 2) refuse();
  Cell s = *spec;
  Cell fn_spec = *block::cell_at(&s, series_cell::head(&s));
  Cell index = *block::cell_at(&s, series_cell::head(&s) + 1);
  if (!fn_spec.is(T_BLOCK) || !index.is(T_INTEGER) || cell::get_int(&index) < 1 ||
      cell::get_int(&index) > table_size(uint8_t(type)) ||
      refinement_count(&fn_spec) > MAX_REFINEMENTS)
    refuse();
  NodeRef own = builtin_spec(uint8_t(type), cell::get_int(&index));
  Cell builtin{T_BLOCK, 0, own, 0};
  if (!own || !fits(&fn_spec, &builtin)) refuse();
  *proto = make(uint8_t(type), &fn_spec, cell::get_int(&index));
  return proto;
}

template <const char* Text>
int form_as(const Cell*, Cell* buffer, const Cell*, int limit) {
  return string::append_text(buffer, Text, limit);
}
constexpr char NATIVE_TEXT[] = "?native?";
constexpr char ACTION_TEXT[] = "?action?";
constexpr char OP_TEXT[] = "?op?";

int mold_spec(const Cell* c, Cell* buffer, const MoldOptions& how, int limit) {
  Cell spec = function::spec_of(c);
  return block::mold(&spec, buffer, how.element(), limit);
}

int mold_native(const Cell* c, Cell* buffer, const MoldOptions& how, int limit) {
  limit = string::append_text(buffer, c->is(T_NATIVE) ? "make native! [" : "make action! [", limit);
  limit = mold_spec(c, buffer, how, limit);
  return string::append_text(buffer, "]", limit);
}

int mold_op(const Cell* c, Cell* buffer, const MoldOptions& how, int limit) {
  bool from_function = op_kind(c) == T_FUNCTION;
  limit = string::append_text(buffer, "make op! ", limit);
  limit = string::append_text(buffer, from_function ? "func " : "[", limit);
  limit = mold_spec(c, buffer, how, limit);
  if (!from_function) return string::append_text(buffer, "]", limit);
  Cell body = *function::more(c, function::MORE_BODY);
  if (!body.is(T_BLOCK)) return limit;
  limit = string::append_text(buffer, " ", limit);
  return block::mold(&body, buffer, how.element(), limit);
}

Cell* make_op(Cell* proto, Cell* value, int) {
  uint8_t kind = value->type();
  if (kind != T_NATIVE && kind != T_ACTION && kind != T_FUNCTION && kind != T_ROUTINE) {
    Cell t = values::of_datatype(kind);
    fire(err::script::INVALID_TYPE, &t);
  }
  Cell spec = function::spec_of(value);
  if (!op_spec_ok(&spec)) fire(err::script::BAD_OP_SPEC);
  Cell op = *value;
  op.header = T_OP | uint32_t(kind) << OP_KIND_SHIFT;
  set_op_operation(&op);
  // A routine's header has no room for its argument count in an op: the op finds the
  // routine there (op_source).
  if (kind == T_ROUTINE) *function::more(value, function::MORE_SOURCE) = *value;
  *proto = op;
  return proto;
}

}  // namespace

void init() {
  using datatype::make_row;
  datatype::register_type(T_NATIVE, 0, "native!",
                          make_row(nullptr, {slot_entry<A_MAKE>(make_callable),
                                             slot_entry<A_REFLECT>(function::reflect),
                                             slot_entry<A_FORM>(form_as<NATIVE_TEXT>),
                                             slot_entry<A_MOLD>(mold_native),
                                             slot_entry<A_COMPARE>(function::compare_callables)}));
  datatype::register_type(T_ACTION, T_NATIVE, "action!",
                          make_row(INHERIT, {slot_entry<A_FORM>(form_as<ACTION_TEXT>)}));
  datatype::register_type(T_OP, T_NATIVE, "op!",
                          make_row(INHERIT, {slot_entry<A_MAKE>(make_op),
                                             slot_entry<A_FORM>(form_as<OP_TEXT>),
                                             slot_entry<A_MOLD>(mold_op)}));
}

Cell make_builtin(uint8_t type, const Cell* spec, int32_t index) {
  builtin_spec(type, index) = series_cell::node(spec);
  collector::keep(mark_builtin_specs);
  return make(type, spec, index);
}

Cell make(uint8_t type, const Cell* spec_in, int32_t index) {
  Cell spec = *spec_in;
  NodeRef more = memory::alloc_unset_cells(2);
  memory::buffer_of(more)->tail = 2 * sizeof(Cell);
  NodeRef ctx = context::make_from_spec(&spec, false, false, 0, 0);
  SeriesBuffer* b = memory::buffer_of(more);
  b->cells()[0] = *context::record_of(ctx);
  b->cells()[1] = values::none;
  return Cell{type, uint32_t(index - 1), series_cell::node(&spec), more};
}

uint32_t (*operation_of)(uint8_t kind, uint32_t index) = nullptr;

void set_op_operation(Cell* op) {
  uint32_t operation = operation_of ? operation_of(op_kind(op), op->w1) : NO_OPERATION;
  op->header = (op->header & ~(NO_OPERATION << OP_OPERATION_SHIFT)) |
               operation << OP_OPERATION_SHIFT;
}

bool op_spec_ok(const Cell* spec) {
  int args = 0;
  SeriesBuffer* b = block::buffer(spec);
  for (int32_t i = series_cell::head(spec); i < int32_t(b->length()); i++) {
    const Cell* c = b->cells() + i;
    if (c->is(T_WORD)) {
      args++;
    } else if (c->is(T_LIT_WORD) || c->is(T_GET_WORD)) {
      if (args == 0) return false;
      args++;
    } else if (c->is(T_REFINEMENT)) {
      if (is_symbol(c, words::local) || is_symbol(c, words::extern_)) break;
      return false;
    }
  }
  return args == 2;
}

}  // namespace zol::native
