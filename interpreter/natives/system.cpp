// The natives on the running system: stats (memory in use and the memory
// report), recycle (the collector's switch, or a cycle now), wait (a sleep), and
// those over the platform's services: get-env, set-env and size?.
#include <climits>
#include <string>

#include "interpreter/interpreter.h"
#include "interpreter/natives/natives.h"
#include "interpreter/natives/natives_internal.h"
#include "platform/clock.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "runtime/collector/collector.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/halt.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/float/float.h"
#include "runtime/datatypes/simple_io.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/memory.h"

namespace zol::natives {
namespace {

constexpr int STATS_IN_USE = 0;
constexpr int STATS_REPORT = 2;

// A count of bytes as integer!, or as float! past the integer range.
void answer_bytes(NativeCall call, double bytes) {
  if (bytes <= double(INT32_MAX)) call.result(values::integer(int32_t(bytes)));
  else float_::make_at(call.arg(0), bytes);
}

// The report of memory::stats as a new block in `out`.
void memory_report(Cell* out) {
  block::make_at(out, 5);
  memory::stats(series_cell::node(out), STATS_REPORT);
}

// Hands the report to the library's show-memory-stats, by evaluating a block that
// calls it.
void show_report() {
  Cell* call = stack::push_unset();
  block::make_at(call, 2);
  Cell name = word::make_global(words::show_memory_stats);
  block::append(call, &name);
  Cell* report = stack::push_unset();
  memory_report(report);
  block::append(call, report);
  interpreter::do_block(call);
  stack::pop(2);
}


// A variable's name: the text of a string or the spelling of a word.
std::string name_of(const Cell* var) {
  if (!word::any_word(var->type())) return string::to_os_name(var);
  Cell* spelling = word::to_string(var);
  std::string name = string::to_os_name(spelling);
  stack::pop(1);
  return name;
}

}  // namespace

void stats(NativeCall call) {
  if (call.used(STATS_SHOW)) {
    show_report();
    call.result(values::unset);
  } else if (call.used(STATS_INFO)) {
    memory_report(call.arg(0));
  } else {
    answer_bytes(call, memory::stats(0, STATS_IN_USE));
  }
}

void recycle(NativeCall call) {
  if (call.used(RECYCLE_ON) || call.used(RECYCLE_OFF)) {
    collector::enabled = call.used(RECYCLE_ON) ? 1 : 0;
    call.result(values::unset);
    return;
  }
  collector::collect();
  answer_bytes(call, memory::stats(0, STATS_IN_USE));
}

bool (*wait_pump)() = nullptr;

void wait(NativeCall call) {
  Cell* value = call.arg(0);
  double seconds = value->is(T_INTEGER)                     ? double(cell::get_int(value))
                   : value->is(T_FLOAT) || value->is(T_TIME) ? cell::get_double(value)
                                                             : -1.0;
  int64_t ms = platform::sleep_milliseconds(seconds);
  if (ms < 0) fire(err::script::INVALID_ARG, value);
  int64_t deadline = platform::monotonic_ms() + ms;
  for (int64_t left = ms; left > 0; left = deadline - platform::monotonic_ms()) {
    if (!wait_pump || !wait_pump()) {
      platform::interrupt::sleep(left);
      break;
    }
    if (exits::pending) return;
    if (!platform::interrupt::sleep(left < WAIT_ROUND_MS ? left : WAIT_ROUND_MS)) break;
  }
  halt::check();   // a Ctrl+C that cut the wait short stops the command here
  call.result(values::unset);
}

// A variable that is not set gives none. Names and values are bytes, decoded as
// the program's arguments are (bytes that are not UTF-8 kept as U+DC80-U+DCFF), so
// what set-env wrote reads back equal.
void get_env(NativeCall call) {
  std::string value;
  if (!platform::get_env(name_of(call.arg(0)).c_str(), &value)) {
    call.result(values::none);
    return;
  }
  Cell text;
  string::load(reinterpret_cast<const uint8_t*>(value.data()), uint32_t(value.size()), &text,
               string::ENCODING_NAME);
  call.result(text);
}

// none removes the variable. A name that is empty or holds "=" names no variable
// the system can keep: the entry would read as another name, or none.
void set_env(NativeCall call) {
  const Cell* value = call.arg(1);
  std::string name = name_of(call.arg(0));
  if (name.empty() || name.find('=') != std::string::npos)
    fire(err::script::INVALID_ARG, call.arg(0));
  std::string text = value->is(T_NONE) ? std::string() : string::to_os_name(value);
  platform::set_env(name.c_str(), value->is(T_NONE) ? nullptr : text.c_str());
  call.result(*value);
}

void size_q(NativeCall call) { call.result(simple_io::size_of(call.arg(0))); }

}  // namespace zol::natives
