// The `parse` native: checks the input, the /part limit and the trace callback,
// and runs the engine.
#include <algorithm>
#include <climits>

#include "interpreter/natives/natives_internal.h"
#include "parse/parse.h"
#include "runtime/core/actions.h"
#include "runtime/core/error.h"
#include "runtime/core/number.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/series/series.h"

namespace zol::natives {
namespace {

// The absolute index /part names: a count from the input's position (a float!
// truncated; the sum held in 32 bits), or a position in the input itself.
int32_t part_end(const Cell& input, const Cell& part) {
  int64_t head = series_cell::head(&input);
  if (part.is(T_INTEGER) || part.is(T_FLOAT))
    return int32_t(std::clamp<int64_t>(head + number::get_int_from(&part), INT32_MIN, INT32_MAX));
  bool same = part.type() == input.type() && series_cell::node(&part) == series_cell::node(&input);
  if (!same) series::fire_refine_arg(words::part, &part);
  return series_cell::head(&part);
}

}  // namespace

void parse(NativeCall call) {
  Cell input = *call.arg(0);
  Cell rules = *call.arg(1);
  // vector! and image! are series the dialect has no units for.
  if (input.is(T_VECTOR) || input.is(T_IMAGE)) actions::fire_expect_arg(input.type());
  parse::Options options;
  options.case_sensitive = call.used(PARSE_CASE);
  if (const Cell* part = call.refinement_arg(PARSE_PART)) {
    options.limit = part_end(input, *part);
    if (options.limit < 1) {
      call.result(values::logic(series::get_length(&input, false) == 0));
      return;
    }
  }
  Cell callback = call.refinement_value(PARSE_TRACE);
  if (call.used(PARSE_TRACE)) options.callback = &callback;
  call.result(parse::run(input, rules, options));
}

}  // namespace zol::natives
