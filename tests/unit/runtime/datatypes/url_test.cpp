// url!, file!, tag!, email! and ref!: percent coding, molded forms, making urls,
// path steps, POSIX paths and the hand-over of I/O to the services.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support.h"
#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "platform/platform.h"
#include "runtime/core/action_types.h"
#include "runtime/core/context.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/url.h"
#include "runtime/datatypes/word.h"
#include "runtime/core/error.h"
#include "runtime/core/values.h"

namespace zol {
namespace {

// Tests for url!, file!, tag!, email! and ref!: percent decoding and encoding, molded and formed
// text with part budgets, make from blocks and text, path steps, local POSIX paths, and how read
// and write reach the replaceable url::services and file::services tables. S makes a text cell of
// a chosen type from UTF-8 and utf8 reads one back. outcome turns a lambda's result, or the error
// it raises, into a string, so expected errors are written as error_of text. Tests that swap a
// services table save the installed one and put it back.
Cell S(const std::string& utf8, uint8_t type = T_STRING) { return test::utf8_text(utf8, type); }

std::string utf8(const Cell& s) { return string::to_utf8(&s); }
using test::outcome;
// outcome reports a raised error by its text, so expectations use error_text here, not the
// error_name used with test::raised.
std::string error_of(err::Id id) { return test::error_text(id); }

// --- percent coding ------------------------------------------------------------------------

std::string dehex(const std::string& text) {
  return outcome([&] {
    Cell in = S(text), out;
    string::make_at(&out, 8);
    // Errors such as INVALID_UTF8 come back through outcome as their text.
    url::decode_percent(&in, &out);
    return utf8(out);
  });
}

TEST(UrlPercent, DecodingWholeSequencesAndLeavingTheRest) {
  const std::string invalid = error_of(err::access::INVALID_UTF8);
  struct Case {
    const char* text;
    std::string expected;
  };
  // Per these cases, a run of %XX bytes that forms a whole UTF-8 sequence is decoded, and a lone
  // continuation byte such as %A9 becomes that code point. An unfinished lead (%E9, %E2 before
  // %82), bad hex or a short escape stays as literal text. Overlong forms, surrogates, values past
  // U+10FFFF and five-byte leads raise INVALID_UTF8.
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%C3%A9", "\u00E9"},
      {"%c3%a9", "\u00E9"},
      {"%A9", "\u00A9"},
      {"%E9", "%E9"},
      {"%E9x", "%E9x"},
      {"%E2%82", "%E2\u0082"},
      {"%zz", "%zz"},
      {"50%", "50%"},
      {"%4", "%4"},
      {"%E2%82%AC %F0%9F%98%80", "\u20AC \U0001F600"},
      {"\u00E9%2F", "\u00E9/"},
      {"%C0%AF", invalid},
      {"%E0%80%AF", invalid},
      {"%ED%A0%80", invalid},
      {"%F4%90%80%80", invalid},
      {"%F8%88%80%80", invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(dehex(c.text), c.expected) << c.text;
}

TEST(UrlPercent, EncodingInTheStrictAndUrlSets) {
  struct Case {
    const char* text;
    int mode;
    const char* expected;
  };
  // Strict mode keeps only letters, digits and -._~; url mode also keeps the delimiters such as /
  // ? @ but still escapes % ; < > and the like; non-ASCII is written as its UTF-8 bytes.
  const Case cases[] = {
      {"a b/c", url::MODE_STRICT, "a%20b%2Fc"},
      {"a b/c", url::MODE_URL, "a%20b/c"},
      {"-._~AZaz09", url::MODE_STRICT, "-._~AZaz09"},
      {"!#$&'()*+,:=?@", url::MODE_STRICT, "%21%23%24%26%27%28%29%2A%2B%2C%3A%3D%3F%40"},
      {"!#$&'()*+,:=?@", url::MODE_URL, "!#$&'()*+,:=?@"},
      {"%;<>[\\]^`{|}\"", url::MODE_URL, "%25%3B%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%22"},
      {"\u00E9\U0001F600", url::MODE_URL, "%C3%A9%F0%9F%98%80"},
  };
  for (const Case& c : cases) {
    Cell in = S(c.text), out;
    string::make_at(&out, 8);
    url::encode_percent(&in, &out, c.mode);
    EXPECT_EQ(utf8(out), c.expected) << c.text;
    Cell back;
    string::make_at(&back, 8);
    // Each encoded result decodes back to its input, so both modes are checked as a round trip.
    url::decode_percent(&out, &back);
    EXPECT_EQ(utf8(back), c.text) << "decoding gives the text back";
  }
}

TEST(UrlPercent, LoadingDecodedBytes) {
  // load_decoded leaves its result on the stack, so the top is saved and put back after the check.
  Cell* top = stack::top;
  // Raw UTF-8 bytes pass through next to percent escapes, and both give the same character.
  const char bytes[] = "x%41%C3%A9\xC3\xA9";
  EXPECT_EQ(utf8(*url::load_decoded(reinterpret_cast<const uint8_t*>(bytes), uint32_t(std::strlen(bytes)))),
            "xA\u00E9\u00E9");
  stack::top = top;
  // A raw lead byte with nothing after it raises INVALID_UTF8, unlike a short percent escape,
  // which is left as text.
  const uint8_t cut[] = {'a', 0xC3};
  EXPECT_EQ(test::raised([&] { url::load_decoded(cut, 2); }),
            test::error_name(err::access::INVALID_UTF8));
}

// --- molded and formed text ------------------------------------------------------------------

TEST(UrlText, MoldedForms) {
  struct Case {
    Cell value;
    std::string mold, form;
  };
  // Mold percent-encodes a url but form gives its raw text. A file is molded behind % and quoted
  // when its name has a space, %, colon, quote or control character, or is empty; é and ~ stay
  // bare.
  const Case cases[] = {
      {S("http://a.b/\u00E9 x?q=1", T_URL), "http://a.b/%C3%A9%20x?q=1", "http://a.b/\u00E9 x?q=1"},
      {S("dir/a.txt", T_FILE), "%dir/a.txt", "dir/a.txt"},
      {S("my file.txt", T_FILE), "%\"my file.txt\"", "my file.txt"},
      {S("50%.txt", T_FILE), "%\"50%.txt\"", "50%.txt"},
      {S("", T_FILE), "%\"\"", ""},
      {S("\u00E9t\u00E9~", T_FILE), "%\u00E9t\u00E9~", "\u00E9t\u00E9~"},
      // Quoted names take the escapes of quoted text, so that they load back.
      {S("a\"b^c\nd\x1B\x7F\u009B", T_FILE), "%\"a^\"b^^c^/d^[^~^(9B)\"",
       "a\"b^c\nd\x1B\x7F\u009B"},
      {S("a:b", T_FILE), "%\"a:b\"", "a:b"},
      {S("a b", T_TAG), "<a b>", "<a b>"},
      {S("me@host.org", T_EMAIL), "me@host.org", "me@host.org"},
      {S("xyz", T_REF), "@xyz", "xyz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::mold(c.value), c.mold);
    EXPECT_EQ(test::form(c.value), c.form);
  }
}

TEST(UrlText, PartBudgets) {
  struct Case {
    Cell value;
    int limit;
    std::string text;
  };
  // The budget counts output characters, prefix included: an escape is written whole even past the
  // limit ("a%20" with 2), and a tag's closing > is still added.
  const Case cases[] = {
      {S("a b", T_URL), 2, "a%20"},
      {S("abcdef", T_FILE), 4, "%abc"},
      {S("abcdef", T_TAG), 4, "<abc>"},
      {S("abcdef", T_REF), 3, "@ab"},
  };
  for (const Case& c : cases) {
    Cell out;
    string::make_at(&out, 8);
    Cell part = values::integer(c.limit);
    // mold_typed also returns what is left of the budget, checked in the next test.
    actions::mold_typed(&c.value, &out, {.part = &part}, c.limit);
    EXPECT_EQ(utf8(out), c.text);
  }
}

// A quoted file's escapes use the budget up as they are written: what is left is
// the budget less "%" and the characters the escapes wrote.
TEST(UrlText, FileEscapesCountInThePartBudget) {
  struct Case {
    const char* name;
    int limit;
    std::string text;
    int left;
  };
  // The quote marks are not counted: "a" and ^A cost 1 and 2, so 20 - 1 - 1 - 2 leaves 16; in the
  // first case 4 - 1 ("%") - 1 ("a") - 2 (^") reaches 0, and the name stops there with the closing
  // quote added.
  const Case cases[] = {
      {"a\"b\"c", 4, "%\"a^\"\"", 0},
      {"\"\"\"", 3, "%\"^\"\"", 0},
      {"a\x01", 20, "%\"a^A\"", 16},
      {"ab", 20, "%ab", 17},
  };
  for (const Case& c : cases) {
    Cell out;
    string::make_at(&out, 8);
    Cell part = values::integer(c.limit);
    Cell file = S(c.name, T_FILE);
    EXPECT_EQ(actions::mold_typed(&file, &out, {.part = &part}, c.limit), c.left) << c.name;
    EXPECT_EQ(utf8(out), c.text) << c.name;
  }
}

// --- making urls and path steps ---------------------------------------------------------------

std::string made(uint8_t type, const Cell& spec) {
  // Molds what make builds from a datatype prototype and the spec; errors come back as text.
  return outcome([&] {
    Cell proto = values::of_datatype(type), s = spec;
    Cell* r = actions::make_typed(&proto, &s);
    return test::mold(*r);
  });
}

TEST(UrlMake, FromBlocksAndText) {
  Cell frag;
  // An issue at the end of the block becomes the #fragment.
  issue::load(&frag, "top");
  Cell with_issue = test::value("[http example.com 8080 a b]");
  block::append(&with_issue, &frag);
  // The block reads as scheme, host, port and then path parts.
  EXPECT_EQ(made(T_URL, with_issue), "http://example.com:8080/a/b#top");
  EXPECT_EQ(made(T_URL, test::value("[ftp host x]")), "ftp://host/x");
  EXPECT_EQ(made(T_URL, test::value("[http]")), "http://");
  EXPECT_EQ(made(T_URL, test::value("[]")), error_of(err::script::INVALID_ARG));
  EXPECT_EQ(made(T_URL, S("http://x.y")), "http://x.y");
  EXPECT_EQ(made(T_FILE, S("a b")), "%\"a b\"");
  EXPECT_EQ(made(T_URL, values::none), error_of(err::script::BAD_TO_ARG));
}

std::string step(Cell parent, Cell element, const Cell* set = nullptr) {
  return outcome([&] {
    Cell path = test::value("u/x");
    Cell v = set ? *set : values::none;
    // A non-null set turns the step into a set-path with v as the new value; the "u/x" path and
    // index 1 are passed along.
    Cell* r = actions::eval_path_typed(&parent, &element, set ? &v : nullptr, &path, 1);
    return test::mold(*r);
  });
}

TEST(UrlPath, JoinsWithExactlyOneSlash) {
  Cell slash = S("http://a.b/", T_URL), bare = S("http://a.b", T_URL);
  // Exactly one slash joins the parts, whether the url ends in one or the step starts with one.
  EXPECT_EQ(step(slash, word::load("x")), "http://a.b/x");
  EXPECT_EQ(step(slash, S("/x")), "http://a.b/x");
  EXPECT_EQ(step(bare, word::load("x")), "http://a.b/x");
  EXPECT_EQ(step(bare, S("/x")), "http://a.b/x");
  // An integer step is written as its digits.
  EXPECT_EQ(step(bare, values::integer(3)), "http://a.b/3");
  // The step builds a new url and does not append to the parent.
  EXPECT_EQ(utf8(bare), "http://a.b") << "the url itself is left alone";
  Cell name = word::load("page");
  Cell value = S("index.html");
  // The word gets a global value so that the get-word step below can fetch it.
  context::set(&name, &value);
  Cell get_name = name;
  cell::set_type(&get_name, T_GET_WORD);
  EXPECT_EQ(step(bare, get_name), "http://a.b/index.html") << "a get-word! gives its value";
  EXPECT_EQ(step(S("dir/", T_FILE), word::load("f")), "%dir/f") << "file! inherits the step";
  Cell x = values::integer(1);
  // A url path cannot be set: BAD_PATH_SET.
  EXPECT_EQ(step(bare, word::load("x"), &x), error_of(err::script::BAD_PATH_SET));
}

TEST(EmailPath, UserAndHost) {
  Cell path_value = S("new");
  Cell email = S("me@host.org", T_EMAIL);
  // user and host pick the text either side of @, and the word is matched without regard to case
  // (HOST).
  EXPECT_EQ(step(email, word::load("user")), "\"me\"");
  EXPECT_EQ(step(email, word::load("HOST")), "\"host.org\"");
  EXPECT_EQ(step(email, values::integer(2)), "#\"e\"");
  EXPECT_EQ(step(S("nobody", T_EMAIL), word::load("user")), "\"nobody\"");
  // With no @ the user is the whole text and the host is empty.
  EXPECT_EQ(step(S("nobody", T_EMAIL), word::load("host")), "\"\"");
  // Any other word, or a string step, raises INVALID_PATH.
  EXPECT_EQ(step(email, word::load("name")), error_of(err::script::INVALID_PATH));
  EXPECT_EQ(step(email, S("user")), error_of(err::script::INVALID_PATH));
  // Setting host edits the email in place; setting user next keeps the new host.
  EXPECT_EQ(step(email, word::load("host"), &path_value), "\"new\"");
  EXPECT_EQ(utf8(email), "me@new");
  Cell longer = S("someone");
  EXPECT_EQ(step(email, word::load("user"), &longer), "\"someone\"");
  EXPECT_EQ(utf8(email), "someone@new");
  Cell ref = S("x", T_REF);
  // ref! takes no path steps: BAD_PATH_TYPE.
  EXPECT_EQ(step(ref, values::integer(1)), error_of(err::script::BAD_PATH_TYPE));
}

// --- POSIX paths -----------------------------------------------------------------------------

std::string local(const std::string& file, bool prefix) {
  Cell f = S(file, T_FILE), out;
  string::make_at(&out, 8);
  // With prefix, a relative name gets the current directory in front; absolute names are never
  // changed, "/c" included.
  file::to_local_path(&f, &out, prefix);
  return utf8(out);
}

TEST(FilePaths, PosixPathsAsTheyAre) {
  std::string cwd = platform::current_directory();
  ASSERT_FALSE(cwd.empty());
  // Ends the directory in '/' so it can be joined to relative names in the cases.
  if (cwd.back() != '/') cwd += '/';
  struct Case {
    const char* file;
    bool prefix;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/me/a.txt", false, "/home/me/a.txt"},
      {"/home/me/a.txt", true, "/home/me/a.txt"},
      {"/c/docs/a.txt", true, "/c/docs/a.txt"},
      {"/c", true, "/c"},
      {"/", true, "/"},
      {"/server/share", true, "/server/share"},
      {"dir/a.txt", false, "dir/a.txt"},
      {"dir/a.txt", true, cwd + "dir/a.txt"},
      {"", true, cwd},
  };
  for (const Case& c : cases) EXPECT_EQ(local(c.file, c.prefix), c.expected) << c.file;
  // get_current_dir leaves its result on the stack, hence the saved top.
  Cell* top = stack::top;
  EXPECT_EQ(utf8(*file::get_current_dir()), cwd);
  stack::top = top;
  Cell f = S("/tmp/\u00E9t\u00E9 x", T_FILE);
  EXPECT_STREQ(file::to_local_text(&f), "/tmp/\u00E9t\u00E9 x");
  EXPECT_EQ(stack::top, top) << "the temporary is dropped";
  Cell backslash = S("a\\b");
  // On POSIX the backslash is kept as it is.
  file::from_local_path(&backslash);
  EXPECT_EQ(utf8(backslash), "a\\b") << "a backslash is a file-name character here";
  // Loads bytes straight into a file!; the stack top is put back afterwards.
  Cell* loaded = file::load(reinterpret_cast<const uint8_t*>("x/y"), 3, string::ENCODING_UTF8);
  EXPECT_EQ(test::mold(*loaded), "%x/y");
  stack::top = top;
}

// --- I/O hand-over ---------------------------------------------------------------------------

// What the fake services saw, and the cell they answer with (a local of the
// running test, so that the collector sees it).
std::string seen_path;
// fake_http returns this pointer as it stands; each test sets it before a request.
Cell* answer = nullptr;

Cell* fake_http(const Cell* method, const Cell* url, const Cell* headers, const Cell* data,
                const url::HttpOptions& how) {
  // The fixed order (method, url, "headers", molded data, flags) is what the expected strings in
  // HttpReadsAndWrites spell out.
  seen_path = test::mold(*method) + " " + utf8(*url) + (headers ? " headers" : "") +
              (data ? " " + test::mold(*data) : "") + (how.binary ? " /binary" : "") +
              (how.lines ? " /lines" : "") + (how.info ? " /info" : "");
  return answer;
}

TEST(FileServices, TheActionsNeedTheServicesInstalled) {
  Cell f = S("/home/me/a.txt", T_FILE);
  file::Services installed = file::services;
  // With an empty table, read on a file raises FEATURE_NA.
  file::services = {};
  std::string missing = outcome([&] {
    Cell v = f;
    return test::mold(*actions::read_typed(&v, nullptr, nullptr, false, false, false, nullptr));
  });
  // Put back before checking, so the emptied table never outlives this test.
  file::services = installed;
  EXPECT_EQ(missing, error_of(err::internal::FEATURE_NA));
}

TEST(UrlServices, HttpReadsAndWrites) {
  Cell u = S("http://a.b/x", T_URL);
  auto read = [&] {
    return outcome([&] {
      Cell v = u;
      return test::mold(*actions::read_typed(&v, nullptr, nullptr, false, false, false, nullptr));
    });
  };
  // Returns seen_path, the request as the fake service saw it, rather than the write result.
  auto write = [&](Cell data) {
    return outcome([&] {
      Cell v = u;
      actions::write_typed(&v, &data, false, false, false, false, nullptr, nullptr, nullptr, nullptr);
      return seen_path;
    });
  };
  url::Services installed = url::services;
  url::services = {};
  // Without http_request, url reads raise FEATURE_NA too.
  EXPECT_EQ(read(), error_of(err::internal::FEATURE_NA));
  url::services.http_request = fake_http;
  Cell page = S("page");
  answer = &page;
  // A read is sent as get, and the answer cell is molded as the result.
  EXPECT_EQ(read(), "\"page\"");
  EXPECT_EQ(seen_path, "get http://a.b/x");
  // A string is posted as the data; a block gives the method word, the headers block and the data.
  // A non-word method, non-block headers or a value that is neither block nor string raises
  // INVALID_ARG.
  EXPECT_EQ(write(S("body")), "post http://a.b/x \"body\"");
  EXPECT_EQ(write(test::value("[put [h 1] x]")), "put http://a.b/x headers x");
  EXPECT_EQ(write(test::value("[1 [h 1] x]")), error_of(err::script::INVALID_ARG));
  EXPECT_EQ(write(test::value("[put h x]")), error_of(err::script::INVALID_ARG));
  EXPECT_EQ(write(values::integer(1)), error_of(err::script::INVALID_ARG));
  Cell shaped = u;
  // The three true flags reach the service as /binary, /lines and /info.
  actions::read_typed(&shaped, nullptr, nullptr, true, true, true, nullptr);
  EXPECT_EQ(seen_path, "get http://a.b/x /binary /lines /info") << "the answer's shape reaches the service";
  Cell two = values::integer(2);
  EXPECT_EQ(test::raised([&] {
              Cell v = u;
              // A non-null second argument to read raises BAD_REFINES for an http url.
              actions::read_typed(&v, &two, nullptr, false, false, false, nullptr);
            }),
            test::error_name(err::script::BAD_REFINES));
  Cell other = S("ftp://a.b/x", T_URL);
  EXPECT_EQ(test::raised([&] {
              // Even with http_request installed, an ftp url raises FEATURE_NA.
              actions::read_typed(&other, nullptr, nullptr, false, false, false, nullptr);
            }),
            test::error_name(err::internal::FEATURE_NA))
      << "other schemes need the url parser and ports";
  url::services = installed;
}

}  // namespace
}  // namespace zol
