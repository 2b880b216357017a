// url! values of the schemes that are not http. read, write and open of such a url
// go through a port! of its scheme: the library's url parser (the function
// `parse-url` of the global object `url-parser`, looked up at each use) takes the
// url apart, the parts become the port's spec, and make port! finds the scheme in
// system/schemes. A url the parser refuses raises invalid-arg with the url.
#include "library/url_ports.h"

#include "interpreter/interpreter.h"
#include "runtime/core/actions.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/symbol.h"
#include "runtime/core/words.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/url.h"

namespace zol::library {
namespace {

// url-parser/parse-url of the url: an url-parts object, or what else it answers.
Cell parse_url(const Cell* url) {
  Cell* parser = context::global_value(words::url_parser);
  Cell* parse = parser && parser->is(T_OBJECT) ? object::value_of(parser, words::parse_url) : nullptr;
  if (!parse || !parse->is(T_FUNCTION)) fire(err::internal::FEATURE_NA);
  Cell call;
  block::make_at(&call, 2);
  block::append(&call, parse);
  block::append(&call, url);
  return interpreter::do_block(&call);
}

Cell url_port(const Cell* url, bool open) {
  Cell parts = parse_url(url);
  if (!parts.is(T_OBJECT)) fire(err::script::INVALID_ARG, url);
  Cell type = values::of_datatype(T_PORT);
  Cell port = *actions::make_typed(&type, &parts);
  // The actor's open answers what it will; the url's open gives the port.
  Cell opened = port;
  if (open) actions::open_typed(&opened, false, false, false, false, nullptr);
  return port;
}

}  // namespace

void install_url_ports() { url::services.parse = url_port; }

}  // namespace zol::library
