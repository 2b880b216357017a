// url!: percent-encoding and -decoding, the molded url, making urls from blocks,
// path steps that join a url and an element with one "/", and the hand-over of
// reads and writes to the HTTP service or to a port. file! (file.cpp) inherits most
// of it.
#include "runtime/datatypes/url.h"

#include <climits>
#include <cstring>

#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/core/action_types.h"
#include "runtime/core/datatype.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/datatypes/word.h"
#include "runtime/core/error.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/text/unicode.h"

namespace zol::url {

// Both pointers start null; need_service raises feature-na for an action called before they are
// installed.
Services services;

// --- percent-encoding ----------------------------------------------------------------------

namespace {

// The strict set: letters, digits and "-._~"; everything else is escaped in MODE_STRICT.
bool is_strict_safe(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' ||
         b == '.' || b == '_' || b == '~';
}

bool is_url_safe(uint8_t b) {
  // A 0 byte is excluded first because strchr also finds the string's terminating NUL, which would
  // make 0 count as safe.
  return is_strict_safe(b) || (b != 0 && std::strchr("!#$&'()*+,/:=?@", b) != nullptr);
}

// Answers -1 for anything but a hexadecimal digit, which decode_hex_pair treats as no escape.
int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void put(Cell* out, uint32_t cp) {
  // The code point is appended to the end of out's own series buffer, whatever out's head index
  // is.
  string::append_char(memory::buffer_of(series_cell::node(out)), cp);
}

// The escaped UTF-8 sequence at p: true when its lead escape is followed at once by
// the escapes of all the continuation bytes it announces; they go to `bytes`.
bool escaped_sequence(const uint8_t* p, const uint8_t* end, uint8_t lead, uint8_t* bytes,
                      int* count) {
  *count = unicode::utf8_char_size(lead);
  // The whole sequence takes three bytes of input per byte it stands for: a lead announcing 3
  // bytes needs 9 bytes "%XX%XX%XX" before end. The lead's escape has already been decoded by the
  // caller, so the loop starts at the second escape.
  if (end - p < 3 * *count) return false;
  bytes[0] = lead;
  for (int i = 1; i < *count; i++)
    if (!decode_hex_pair(p + 3 * i, end, &bytes[i])) return false;
  return true;
}

// What a byte of plain text that is not UTF-8 is: an error, in bytes from outside
// (load_decoded), or the kept byte it was, in bytes a text stood for (dehex).
enum class BadBytes { RAISE, KEEP };

// A character of the plain text at p; answers the bytes it took.
uint32_t plain_char(const uint8_t* p, const uint8_t* end, BadBytes bad, uint32_t* cp) {
  const uint8_t* next = unicode::decode_utf8_char(p, end, cp);
  // A valid character consumes all the bytes it took.
  if (*cp != unicode::INVALID) return uint32_t(next - p);
  if (bad == BadBytes::RAISE) unicode::raise_invalid_utf8(p, size_t(end - p));
  *cp = unicode::NAME_BYTE_ESCAPE + *p;
  return 1;
}

void decode_bytes(const uint8_t* p, const uint8_t* end, BadBytes bad, Cell* out) {
  while (p < end) {
    uint8_t byte;
    if (decode_hex_pair(p, end, &byte)) {
      // An escape below 0xC0 is one character of that code, so "%41" becomes 'A', and "%80" to
      // "%BF" become the characters 0x80 to 0xBF, not bytes.
      if (byte < 0xC0) {
        put(out, byte);
        p += 3;
        continue;
      }
      uint8_t bytes[4];
      int count;
      // When the lead's continuation escapes are not all there, the escape falls through and its
      // "%" is copied as plain text. A "%" with fewer than two hex digits after it takes the same
      // path.
      if (escaped_sequence(p, end, byte, bytes, &count)) {
        uint32_t available = uint32_t(count);
        int32_t cp = unicode::decode_utf8_char_checked(bytes, &available);
        // A complete sequence that fails checked decoding raises invalid-utf8 in either mode, even
        // when bad plain bytes are kept.
        if (cp < 0) unicode::raise_invalid_utf8(bytes, size_t(count));
        put(out, uint32_t(cp));
        p += 3 * count;
        continue;
      }
    }
    uint32_t cp;
    p += plain_char(p, end, bad, &cp);
    put(out, cp);
  }
}

// The bytes a text stands for (unicode::text_to_bytes): a kept byte is escaped as
// the byte itself.
const uint8_t* bytes_of(const Cell* text, int32_t* bytes) {
  *bytes = -1;
  return reinterpret_cast<const uint8_t*>(unicode::text_to_bytes(text, bytes));
}

}  // namespace

bool decode_hex_pair(const uint8_t* p, const uint8_t* end, uint8_t* byte) {
  // Needs all three bytes before end. For "%2f", high = 2 and low = 15 give 0x2F.
  if (end - p < 3 || p[0] != '%') return false;
  int high = hex_value(p[1]), low = hex_value(p[2]);
  if (high < 0 || low < 0) return false;
  *byte = uint8_t(high << 4 | low);
  return true;
}

int encode_byte(uint8_t byte, int mode, char* out) {
  // Only MODE_STRICT and MODE_MOLD are told apart; any other mode value uses the url set.
  bool safe = mode == MODE_STRICT ? is_strict_safe(byte)
              : mode == MODE_MOLD ? is_url_safe(byte) && byte != '(' && byte != ')'
                                  : is_url_safe(byte);
  if (safe) {
    out[0] = char(byte);
    return 1;
  }
  out[0] = '%';
  // Only the two hex digits are copied, with no terminator; "out" must hold 3 bytes. A space
  // (0x20) gives "%20".
  std::memcpy(out + 1, string::byte_to_hex(byte), 2);
  return 3;
}

void decode_percent(const Cell* text, Cell* out) {
  int32_t bytes;
  const uint8_t* p = bytes_of(text, &bytes);
  // Kept bytes in the text are legal here, unlike load_decoded, which raises on them.
  decode_bytes(p, p + bytes, BadBytes::KEEP, out);
}

void encode_percent(const Cell* text, Cell* out, int mode) {
  int32_t bytes;
  const uint8_t* p = bytes_of(text, &bytes);
  for (int32_t i = 0; i < bytes; i++) {
    char escape[3];
    int n = encode_byte(p[i], mode, escape);
    // Each output byte is ASCII, so it is appended as a character of the same code.
    for (int k = 0; k < n; k++) put(out, uint8_t(escape[k]));
  }
}

Cell* load_decoded(const uint8_t* bytes, uint32_t size) {
  // The result is pushed first and the string made inside that stack slot. It is a new string
  // sized for `size` units, and decoding never yields more characters than input bytes.
  Cell* out = stack::push_unset();
  string::make_at(out, size);
  decode_bytes(bytes, bytes + size, BadBytes::RAISE, out);
  return out;
}

Cell* push(const Cell* url) { return stack::push(url); }

void need_service(bool installed) {
  if (!installed) fire(err::internal::FEATURE_NA);
}

// --- url! actions --------------------------------------------------------------------------------

namespace {

int mold(const Cell* url, Cell* out, const MoldOptions& how, int limit) {
  int32_t bytes;
  const uint8_t* p = bytes_of(url, &bytes);
  int written = 0;
  // The budget is checked only before each byte, so with /part the text can run up to two
  // characters past the limit when the last byte is escaped.
  for (int32_t i = 0; i < bytes && !(how.part && written >= limit); i++) {
    char escape[3];
    int n = encode_byte(p[i], MODE_MOLD, escape);
    for (int k = 0; k < n; k++) put(out, uint8_t(escape[k]));
    written += n;
  }
  // Answers the budget left, negative when it was overrun; it is charged even without /part.
  return limit - written;
}

void append_formed(Cell* out, const Cell* value) {
  Cell v = *value;
  // Formed through a copy because form_typed takes a writable cell; INT_MAX means no length limit.
  actions::form_typed(&v, out, nullptr, INT_MAX);
}

// scheme://host[:port][/element...], "#" before an issue! element.
Cell url_of_block(const Cell* blk) {
  int32_t count = block::length(blk);
  if (count == 0) fire(err::script::INVALID_ARG, blk);
  Cell out;
  string::make_at(&out, 32);
  auto element = [&](int32_t i) { return block::cell_at(blk, series::head_index(blk) + i); };
  append_formed(&out, element(0));
  string::concatenate_literal(&out, "://");
  int32_t next = 1;
  if (count > 1) append_formed(&out, element(next++));
  if (count > 2 && element(2)->is(T_INTEGER)) {
    string::concatenate_literal(&out, ":");
    append_formed(&out, element(next++));
  }
  for (int32_t i = next; i < count; i++) {
    string::concatenate_literal(&out, element(i)->is(T_ISSUE) ? "#" : "/");
    append_formed(&out, element(i));
  }
  return out;
}

Cell* make(Cell* proto, Cell* spec, int type) {
  bool parts = spec->is(T_BLOCK) || spec->is(T_PAREN) || spec->is(T_HASH);
  // A spec that is not a block, paren or hash! is converted as a string, with the requested type.
  if (!parts) return string::to(proto, spec, type);
  Cell made = url_of_block(spec);
  *proto = Cell{uint32_t(type), 0, series_cell::node(&made), 0};
  return proto;
}

bool ends_with_slash(const Cell* text) {
  string::Text t = string::view(text);
  return t.length > 0 && t[t.length - 1] == '/';
}

bool starts_with_slash(const Cell* text) {
  string::Text t = string::view(text);
  return t.length > 0 && t[0] == '/';
}

// A new url of the parent and the formed element, joined by exactly one "/".
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path) {
  // A url path can only be read; a set-path raises bad-path-set with the path, or none when there
  // is none.
  if (value) {
    Cell where = path ? *path : values::none;
    fire(err::script::BAD_PATH_SET, &where, value);
  }
  // The stack top is saved and put back around fetching a get-word's value, so the value stack
  // ends as it was before the fetch.
  Cell* top = stack::top;
  Cell part = element->is(T_GET_WORD) ? *word::get_value(element) : *element;
  stack::top = top;
  Cell tail = actions::form_to_string(&part);
  // The parent's text is copied, so the original url's series is never changed.
  Cell joined = series::copy_units(parent, nullptr);
  bool left = ends_with_slash(&joined), right = starts_with_slash(&tail);
  // Exactly one "/" joins them. "a/" with "/b" skips the element's first character, giving "a/b".
  // "a" with "b" inserts one, giving "a/b". "a/" with "b" joins as they are.
  if (left && right) series_cell::set_head(&tail, 1);
  if (!left && !right) string::concatenate_literal(&joined, "/");
  string::concatenate(&joined, &tail, -1, 0, true, string::CONCAT_APPEND);
  *parent = Cell{parent->header & HEADER_TYPE_MASK, 0, series_cell::node(&joined), 0};
  return parent;
}

bool is_http(const Cell* url) { return string::match_cstr(url, "http"); }

Cell word_named(uint32_t known) { return word::make_global(known); }

// The HTTP service's answer in the url's cell.
Cell* ask_http(Cell* url, const Cell* method, const Cell* headers, const Cell* data,
               const HttpOptions& how) {
  need_service(services.http_request != nullptr);
  Cell* answer = services.http_request(method, url, headers, data, how);
  *url = *answer;
  return url;
}

Cell* read(Cell* url, const Cell* part, const Cell* seek, bool binary, bool lines, bool info,
           const Cell* as) {
  // A non-HTTP url is turned into a port by the parse service, and the read with every refinement
  // is handed to that port.
  if (!is_http(url)) {
    need_service(services.parse != nullptr);
    Cell port = services.parse(url, false);
    *url = *actions::read_typed(&port, part, seek, binary, lines, info, as);
    return url;
  }
  // HTTP reads accept only the binary, lines and info shapes; /part, /seek and /as raise
  // bad-refines.
  if (part || seek || as) fire(err::script::BAD_REFINES);
  Cell method = word_named(words::get);
  return ask_http(url, &method, nullptr, nullptr, {binary, lines, info});
}

// An HTTP write: [method headers data] or plain data, posted.
Cell* write_http(Cell* url, Cell* data, const HttpOptions& how) {
  // Only string!, binary! and block! can be written to an HTTP url; anything else raises
  // invalid-arg.
  if (!data->is(T_STRING) && !data->is(T_BINARY) && !data->is(T_BLOCK))
    fire(err::script::INVALID_ARG, data);
  if (!data->is(T_BLOCK)) {
    Cell method = word_named(words::post);
    return ask_http(url, &method, nullptr, data, how);
  }
  int32_t count = block::length(data);
  // Elements are read from the block's head: the method (get when the block is empty), then
  // headers, then data. A method that is not a word, or headers that are not a block, raise
  // invalid-arg.
  Cell method = count > 0 ? *block::clip_head_cell(data) : word_named(words::get);
  Cell headers = count > 1 ? block::clip_head_cell(data)[1] : values::none;
  Cell body = count > 2 ? block::clip_head_cell(data)[2] : values::none;
  if (!method.is(T_WORD)) fire(err::script::INVALID_ARG, &method);
  if (count > 1 && !headers.is(T_BLOCK)) fire(err::script::INVALID_ARG, &headers);
  // Headers and data are passed as null when the block has no element for them, as the service
  // allows.
  return ask_http(url, &method, count > 1 ? &headers : nullptr, count > 2 ? &body : nullptr, how);
}

Cell* write(Cell* url, Cell* data, bool binary, bool lines, bool info, bool append,
            const Cell* part, const Cell* seek, const Cell* allow, const Cell* as) {
  if (is_http(url)) return write_http(url, data, {binary, lines, info});
  need_service(services.parse != nullptr);
  Cell port = services.parse(url, false);
  *url = *actions::write_typed(&port, data, binary, lines, info, append, part, seek, allow, as);
  return url;
}

// The refinement flags and the last argument are ignored. The url becomes a port opened by the
// parse service.
Cell* open(Cell* url, bool, bool, bool, bool, const Cell*) {
  need_service(services.parse != nullptr);
  *url = services.parse(url, true);
  return url;
}

}  // namespace

void init() {
  // url! inherits string!'s actions. Random, reflect, sort and trim are set to nullptr, so
  // string!'s versions are not used for urls. make and to share one routine.
  datatype::register_type(T_URL, T_STRING, "url!",
                          datatype::make_row(INHERIT, {slot_entry<A_MAKE>(make),
                                                       {A_RANDOM, nullptr},
                                                       {A_REFLECT, nullptr},
                                                       slot_entry<A_TO>(make),
                                                       slot_entry<A_MOLD>(mold),
                                                       slot_entry<A_EVAL_PATH>(eval_path),
                                                       {A_SORT, nullptr},
                                                       {A_TRIM, nullptr},
                                                       slot_entry<A_OPEN>(open),
                                                       slot_entry<A_READ>(read),
                                                       slot_entry<A_WRITE>(write)}));
}

}  // namespace zol::url
