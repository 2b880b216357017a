// The natives over child processes and the environment: browse, call (a command run with
// its standard streams left alone, sent to /dev/null, or redirected to and from
// strings, binaries and files) and list-env (the environment as a map).
#include <algorithm>
#include <string>

#include "interpreter/natives/natives_internal.h"
#include "platform/process.h"
#include "runtime/core/halt.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/binary/binary.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/url.h"

namespace zol::natives {
namespace {

// What a refinement's argument asks of one stream; `target` is nullptr when the
// refinement is absent.
platform::Redirect redirect_of(const Cell* target, bool input) {
  platform::Redirect r;
  if (!target) return r;
  if (target->is(T_FILE)) {
    r.kind = platform::Redirect::FILE;
    r.path = file::to_local_text(target);
    return r;
  }
  r.kind = platform::Redirect::DATA;
  if (!input) return r;
  if (target->is(T_BINARY))
    r.data.assign(reinterpret_cast<const char*>(binary::head_bytes(target)), size_t(binary::length(target)));
  else
    r.data = string::to_bytes(target);
  return r;
}

// Puts captured bytes into the target: inserted at a binary's position, appended
// to a string's tail as text. A child's bytes that are not UTF-8 are kept as
// U+DC80-U+DCFF, as the program's arguments, file names and the environment keep
// them (unicode::load_name): printed, written or handed to another child the text
// gives the same bytes back, mold writes them as escapes that load reads, and a
// listing of names that are not UTF-8 names the files that are there. Nothing of
// the output is lost to one bad byte, as an error would lose it.
void deliver(Cell* target, platform::Redirect& r) {
  if (!target || r.kind != platform::Redirect::DATA || r.data.empty()) return;
  if (target->is(T_BINARY)) {
    bool rebuild = false;
    uint8_t* gap = series::open_gap(target, series::head_index(target), int32_t(r.data.size()), false, &rebuild);
    std::copy(r.data.begin(), r.data.end(), gap);
    return;
  }
  Cell* decoded = string::load(reinterpret_cast<const uint8_t*>(r.data.data()), uint32_t(r.data.size()), nullptr,
                               string::ENCODING_NAME);
  string::concatenate(target, decoded, -1, 0, false, string::CONCAT_APPEND);
  stack::pop(1);
}

}  // namespace

void call(NativeCall call) {
  Cell* command = call.arg(0);
  if (series::at_tail(command)) {
    *command = values::integer(0);
    return;
  }
  platform::ProcessRequest request;
  request.program_path = command->is(T_FILE);
  // A command line may carry file names that are not UTF-8 (unicode::load_name).
  request.command = file::to_local_text(command);
  request.wait = call.used(CALL_WAIT);
  request.console = call.used(CALL_CONSOLE);
  request.shell = call.used(CALL_SHELL);
  request.input = redirect_of(call.refinement_arg(CALL_INPUT), true);
  request.output = redirect_of(call.refinement_arg(CALL_OUTPUT), false);
  request.error = redirect_of(call.refinement_arg(CALL_ERROR), false);
  int result = platform::run_process(&request);
  deliver(call.refinement_arg(CALL_OUTPUT), request.output);
  deliver(call.refinement_arg(CALL_ERROR), request.error);
  halt::check();   // a Ctrl+C that stopped the wait stops the command
  call.result(values::integer(result));
}

// The desktop's opener shows the url or file; the call does not wait for it.
void browse(NativeCall call) {
  Cell* target = call.arg(0);
  platform::ProcessRequest request;
  request.program_path = true;
  request.command = "xdg-open";
  request.arguments = {file::to_local_text(target)};
  platform::run_process(&request);
  *target = values::unset;
}

void list_env(NativeCall call) {
  auto pairs = platform::environment_pairs();
  Cell* block = stack::push_unset();
  block::make_at(block, uint32_t(pairs.size() * 2 + 1));
  // Decoded as get-env decodes a variable, so the two agree.
  for (const auto& pair : pairs) {
    for (const std::string* part : {&pair.first, &pair.second})
      string::load_in(reinterpret_cast<const uint8_t*>(part->data()), uint32_t(part->size()),
                      series_cell::node(block), string::ENCODING_NAME);
  }
  map::make_over(block, block);
  call.result(*block);
  stack::pop(1);
}

}  // namespace zol::natives
