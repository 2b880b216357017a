// The natives that change text: uppercase and lowercase (in place, through the
// case-folding engine), dehex and enhex (percent coding into a new string!), and
// to-local-file (a file name in the system's form).
#include "interpreter/natives/natives_internal.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/url.h"

namespace zol::natives {
namespace {

// `part` is the /part argument, nullptr without it.
void change_case(NativeCall call, const Cell* part, bool upper) {
  string::change_case(call.arg(0), part, upper);
}

// A new string! of at least the argument's length, filled by `fill` from the
// argument, becomes the result. The string waits on the stack while it is filled,
// where the collector sees it.
template <class Fill>
void into_new_string(NativeCall call, Fill fill) {
  const Cell* source = call.arg(0);
  Cell* out = stack::push_unset();
  string::make_at(out, uint32_t(string::length(source)) + 1);
  fill(source, out);
  call.result(*out);
  stack::pop(1);
}

}  // namespace

void uppercase(NativeCall call) { change_case(call, call.refinement_arg(UPPERCASE_PART), true); }
void lowercase(NativeCall call) { change_case(call, call.refinement_arg(LOWERCASE_PART), false); }

void dehex(NativeCall call) { into_new_string(call, url::decode_percent); }

// A string! keeps the characters of urls; file names, urls and the other string
// types keep only letters, digits and "-._~".
void enhex(NativeCall call) {
  int mode = call.arg(0)->is(T_STRING) ? url::MODE_URL : url::MODE_STRICT;
  into_new_string(call,
                  [mode](const Cell* text, Cell* out) { url::encode_percent(text, out, mode); });
}

void to_local_file(NativeCall call) {
  bool full = call.used(TO_LOCAL_FILE_FULL);
  into_new_string(call,
                  [full](const Cell* path, Cell* out) { file::to_local_path(path, out, full); });
}

}  // namespace zol::natives
