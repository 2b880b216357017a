// The non-local exits (break, continue, return, exit, throw and the catch and try
// that receive them), do, and the function makers (func, function, does, has).
#include "interpreter/arguments.h"
#include "interpreter/eval.h"
#include "interpreter/flat/flat.h"
#include "interpreter/interpreter.h"
#include "interpreter/natives/natives_internal.h"
#include "interpreter/natives/natives.h"
#include "runtime/core/stack.h"
#include "interpreter/trace.h"
#include "runtime/core/context.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/path.h"
#include "runtime/datatypes/word.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"

namespace zol::natives {
namespace {

// A throw's name matches a catch's word, or one of the words of its block.
bool name_matches(const Cell& names, const Cell& thrown) {
  if (!block::is_any_word(thrown.type())) return false;
  uint32_t s = symbol::resolve(word_cell::symbol(&thrown));
  if (!names.is(T_BLOCK)) return symbol::resolve(word_cell::symbol(&names)) == s;
  for (int32_t i = series_cell::head(&names); i < int32_t(block::buffer(&names)->length()); i++) {
    Cell w = block::buffer(&names)->cells()[i];
    if (!block::is_any_word(w.type())) fire(err::script::INVALID_REFINE_ARG, &w);
    if (symbol::resolve(word_cell::symbol(&w)) == s) return true;
  }
  return false;
}

// The value evaluated as a single expression: the one value of a new block.
void run_single(const Cell& value) {
  Cell blk;
  block::make_at(&blk, 1);
  block::append(&blk, &value);
  interpreter::run_block(&blk);
}

// do/next: one expression of the block; the word gets the block after it.
void run_next(const Cell& blk, Cell word) {
  interpreter::Code code = interpreter::code_of(&blk);
  int32_t pos = series_cell::head(&blk) < 0 ? 0 : series_cell::head(&blk);
  if (pos >= code.length()) {
    stack::set_result(&values::unset);
  } else {
    stack::top = stack::arguments;
    pos = interpreter::expression(code, pos, false);
    if (exits::pending) return;
  }
  Cell after = blk;
  series_cell::set_head(&after, pos);
  context::set(&word, &after);
}

// A script file or url runs through the library's do-file, which gives it its
// own record, folder and arguments: (source, the trace callback or none, the
// /args value or none).
void run_script(const Cell& source, const Cell& callback, const Cell& args) {
  Cell fn;
  context::copy_global_value(words::do_file, &fn);
  if (!fn.is(T_FUNCTION)) not_done();
  Cell name = context::add_global(words::do_file);
  Cell* saved_top = stack::top;
  stack::mark_func(&name, function::context_of(&fn));
  for (const Cell* c : {&source, &callback, &args}) stack::push(c);
  interpreter::run_function(&fn, context::global, &name, 0);
  if (exits::pending) return;
  Cell result = *saved_top;
  stack::unwind_last();
  stack::top = saved_top;
  stack::set_last(&result);
}

// The value of `do`: the /next word, when given, gets the block after the one
// expression run.
void run_value(const Cell& value, const Cell* next_word) {
  switch (value.type()) {
    case T_BLOCK: case T_PAREN: case T_HASH:
      if (next_word) return run_next(value, *next_word);
      return interpreter::run_block(&value);
    case T_STRING: {
      if (!block::load_text) fire(err::internal::FEATURE_NA);
      Cell loaded;
      block::load_text(&value, &loaded);
      return interpreter::run_block(&loaded);
    }
    case T_FILE: case T_URL: not_done();
    case T_ERROR: return stack::signal_error(value);
    default: return run_single(value);
  }
}

// A function made by func, function, does or has. Its arguments cache, and so its
// shape, is made at once: a set of the function over another of its shape then
// leaves the binding version alone (runtime/core/binding.h), which a function made
// again and again in a loop that calls it would otherwise move at every pass. Not
// while start-up makes the library's functions, most of which a program never
// calls.
void set_function(NativeCall call, const Cell* spec, const Cell* body) {
  Cell made = function::make(spec, body);
  call.result(made);
  if (interpreter::flat::compiles_warm_code()) interpreter::args::cache_of(made);
}

// A shallow copy of a block, from its head.
Cell copied(const Cell* blk) {
  Cell copy = *block::clone(blk, false, false);
  stack::pop(1);
  return copy;
}

}  // namespace

void break_(NativeCall call) {
  stack::signal_break_or_continue(call.used(BREAK_RETURN), false);
}
void continue_(NativeCall) { stack::signal_break_or_continue(false, true); }
void return_(NativeCall) { stack::signal_return_or_exit(true, false); }
void exit(NativeCall) { stack::signal_return_or_exit(false, false); }

void throw_(NativeCall call) {
  Cell thrown_name = call.refinement_value(THROW_NAME);
  stack::top = stack::arguments + 1;
  stack::push(&thrown_name);
  trace::event(trace::THROW, nullptr, -1, call.arg(0));
  stack::signal_throw(exits::THROW);
}

void catch_(NativeCall call) {
  Cell blk = *call.arg(0);
  Cell names = call.refinement_value(CATCH_NAME);
  stack::mark_catch(nullptr);
  // A throw arrives in the catch frame's cells: its value, then its name.
  exits::guard(
      exits::THROW, [&] { interpreter::run_block(&blk); },
      [&](uint32_t code) {
        if (code != exits::THROW) {
          exits::pending = code;
        } else if (call.used(CATCH_NAME) && !name_matches(names, *stack::arg(1))) {
          stack::signal_throw(exits::THROW);   // on to the next catch frame
        } else {
          trace::event(trace::CATCH, nullptr, -1, stack::arg(0));
        }
      });
  if (exits::pending) return;
  stack::unwind_keep();
}

void try_(NativeCall call) {
  Cell blk = *call.arg(0);
  struct Keeping {
    bool outer = error::keeping;
    explicit Keeping(bool keep) { error::keeping = keep; }
    ~Keeping() { error::keeping = outer; }
  } keeping(call.used(TRY_KEEP));
  if (call.used(TRY_ALL)) stack::mark_try_all(nullptr);
  else stack::mark_try(nullptr);
  bool failed = false;
  exits::guard(
      exits::ERROR,
      [&] {
        // A try in a loop runs its block again and again: from its second run, as
        // flat code, as a loop runs its body.
        interpreter::flat::Held held;
        if (!interpreter::flat::run_block(blk, stack::arguments, false, &held))
          interpreter::run_block(&blk);
      },
      [&](uint32_t code) {
        if (code == exits::ERROR) failed = true;
        else exits::pending = code;
      });
  if (exits::pending) return;
  if (failed) {
    error::settle(&exits::value);
    call.result(exits::value);
  }
  else stack::unwind_keep();
}

// do/expand: the preprocessor's `expand` rewrites the block in place, with no
// build configuration and keeping what earlier expansions defined. The call is
// evaluated as code, `preprocessor/expand block none`, so that the function
// frame is filled as for any call.
void expand_directives(const Cell& code) {
  Cell call, path;
  block::make_at(&call, 3);
  path::make_at(&path, 2);
  Cell owner = word::make_global(words::preprocessor);
  Cell name = word::make_global(words::expand);
  block::append(&path, &owner);
  block::append(&path, &name);
  block::append(&call, &path);
  block::append(&call, &code);
  block::append(&call, &values::none);
  Cell* saved_top = stack::top;
  interpreter::eval_block(&call, false);
  if (exits::pending) return;
  stack::top = saved_top;
}

void do_(NativeCall call) {
  Cell value = *call.arg(0);
  if (call.used(DO_EXPAND) && (value.is(T_BLOCK) || value.is(T_PAREN))) {
    expand_directives(value);
    if (exits::pending) return;
  }
  if (value.is(T_FILE) || value.is(T_URL))
    return run_script(value, call.refinement_value(DO_TRACE), call.refinement_value(DO_ARGS));
  Cell* next = call.refinement_arg(DO_NEXT);
  if (!call.used(DO_TRACE) || trace::saved_tracing) return run_value(value, next);
  trace::TracedRun run(call.refinement_arg(DO_TRACE));
  run_value(value, next);
  run.end();
}

void func(NativeCall call) {
  Cell spec = *call.arg(0), body = *call.arg(1);
  set_function(call, &spec, &body);
}

void function(NativeCall call) {
  Cell spec = copied(call.arg(0));
  Cell body = *call.arg(1);
  function::collect_words(&spec, &body);
  set_function(call, &spec, &body);
}

void does(NativeCall call) {
  Cell spec;
  block::make_at(&spec, 1);
  Cell body = *call.arg(0);
  set_function(call, &spec, &body);
}

// The library's source makes its routines with this during start-up: a spec and a
// body block whose first word names the C++ implementation. Once start-up ends,
// the library's own `routine` function has taken the word over.
void routine_(NativeCall call) {
  if (!routine::library_building) fire(err::internal::ROUTINES);
  Cell spec = *call.arg(0), body = *call.arg(1);
  call.result(routine::make(&spec, &body, 0));
}

void has(NativeCall call) {
  Cell spec = copied(call.arg(0));
  Cell local{T_REFINEMENT, 0, words::local, 0xFFFFFFFFu};
  block::insert_value(&spec, &local, false, false);
  Cell body = *call.arg(1);
  set_function(call, &spec, &body);
}

}  // namespace zol::natives
