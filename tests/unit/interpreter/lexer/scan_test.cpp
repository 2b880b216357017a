// The lexer's scanner: every literal form with its kind, type and extent, the
// structure of blocks, maps, parens, points and paths, lines, the syntax errors
// with their line, and that no input makes it read out of bounds or stall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/lexer/scan.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "support.h"

namespace zol {
namespace {

using lexer::Options;
using lexer::Scanner;
using lexer::Token;

// Builds the label that the expected token lists use. Opening tokens read "open " and closing
// tokens "close " followed by the datatype name, so a close carries the type the bracket settled
// on (for example "close point2D!" or "close set-path!"). Comments and commas go by their kind,
// and any other token goes by its datatype name alone.
std::string kind_label(const Token& t) {
  switch (t.kind) {
    case lexer::K_BLOCK_OPEN: case lexer::K_PAREN_OPEN: case lexer::K_MAP_OPEN:
    case lexer::K_PATH_OPEN:
      return std::string("open ") + test::type_name(t.type);
    case lexer::K_BLOCK_CLOSE: case lexer::K_PAREN_CLOSE: case lexer::K_PATH_CLOSE:
      return std::string("close ") + test::type_name(t.type);
    case lexer::K_COMMENT: return "comment";
    case lexer::K_COMMA: return "comma";
    default: return test::type_name(t.type);
  }
}

// Takes a half-open byte range [from, to) into the source. `to` must not be below `from`, or the
// unsigned subtraction wraps and substr then takes the rest of the string.
std::string text_of(const std::string& src, uint32_t from, uint32_t to) {
  return src.substr(from, to - from);
}

// "kind text" per token, up to the end or the first error.
std::vector<std::string> scan(const std::string& src, Options options = {}) {
  // The scanner reads the string's bytes in place, so `src` must outlive the loop. The size is
  // narrowed to 32 bits, which limits every offset the scanner reports.
  Scanner s(reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()), options);
  std::vector<std::string> out;
  // Each `next` call gives one token, and K_END ends the stream.
  for (Token t = s.next(); t.kind != lexer::K_END; t = s.next()) {
    // An error token is recorded by its body range, which is the text a report would show. Nothing
    // after it is recorded, so each expected list ends at its first error.
    if (t.kind == lexer::K_ERROR) {
      out.push_back("error " + text_of(src, t.body_start, t.body_end));
      break;
    }
    // Some tokens have an empty extent, such as the close of "a/b/c". They get the label alone,
    // with no trailing space, so they read "close path!".
    std::string text = text_of(src, t.start, t.end);
    out.push_back(kind_label(t) + (text.empty() ? "" : " " + text));
  }
  return out;
}

// The first token of a source.
Token first_token(const std::string& src) {
  // Default options, so this is a full scan and not a prescan.
  Scanner s(reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
  return s.next();
}

using Tokens = std::vector<std::string>;

// Each case pairs a source with the labels expected in order. The blanks between tokens are never
// tokens themselves.
TEST(LexerScan, EveryLiteralFormHasItsTypeAndExtent) {
  struct Case { const char* src; Tokens tokens; };
  const Case cases[] = {
      {"a b-c? :d e: 'f", {"word! a", "word! b-c?", "get-word! :d", "set-word! e:",
                           "lit-word! 'f"}},
      {"+ - * / // < > <= >= <> = == % ^x",
       {"word! +", "word! -", "word! *", "word! /", "word! //", "word! <", "word! >",
        "word! <=", "word! >=", "word! <>", "word! =", "word! ==", "word! %", "word! ^x"}},
      {"/: :/ '/", {"set-word! /:", "get-word! :/", "lit-word! '/"}},
      {"/ref /a/b", {"refinement! /ref", "refinement! /a", "refinement! /b"}},
      {"#iss #1-2", {"issue! #iss", "issue! #1-2"}},
      {"0 12 -3 +4 1'000'000 2147483648",
       {"integer! 0", "integer! 12", "integer! -3", "integer! +4", "integer! 1'000'000",
        "integer! 2147483648"}},
      {"FFh 0FFh 12h", {"integer! FFh", "integer! 0FFh", "integer! 12h"}},
      {"1.5 -0.5 .5 1. 1e10 1.5E-3 1'000.25",
       {"float! 1.5", "float! -0.5", "float! .5", "float! 1.", "float! 1e10", "float! 1.5E-3",
        "float! 1'000.25"}},
      {"1.#INF -1.#inf 1.#NaN", {"float! 1.#INF", "float! -1.#inf", "float! 1.#NaN"}},
      {"50% 1.5% -2%", {"percent! 50%", "percent! 1.5%", "percent! -2%"}},
      {"1.2.3 255.255.255.0", {"tuple! 1.2.3", "tuple! 255.255.255.0"}},
      {"1x2 -3x4 1.5X2", {"pair! 1x2", "pair! -3x4", "pair! 1.5X2"}},
      {"10:30 1:02:03.5 -1:00", {"time! 10:30", "time! 1:02:03.5", "time! -1:00"}},
      {"1-Jan-2000 2024-01-31T10:00:00Z 1/2/03 2024-W01-1",
       {"date! 1-Jan-2000", "date! 2024-01-31T10:00:00Z", "date! 1/2/03", "date! 2024-W01-1"}},
      {"$1.50 -$2 USD$3.25 $1'000",
       {"money! $1.50", "money! -$2", "money! USD$3.25", "money! $1'000"}},
      {"#\"a\" #\"^/\" #\"^(tab)\" #\"^\"\"",
       {"char! #\"a\"", "char! #\"^/\"", "char! #\"^(tab)\"", "char! #\"^\"\""}},
      {"\"a b\" \"^\"q^\"\" \"\" \"é\"",
       {"string! \"a b\"", "string! \"^\"q^\"\"", "string! \"\"", "string! \"é\""}},
      {"{a {b} c} {x^}y} {}", {"string! {a {b} c}", "string! {x^}y}", "string! {}"}},
      {"%{a}b}% %%{x}%% %%{a}% b}%%",
       {"string! %{a}b}%", "string! %%{x}%%", "string! %%{a}% b}%%"}},
      {"%a/b.txt %\"my file\" %dir/", {"file! %a/b.txt", "file! %\"my file\"", "file! %dir/"}},
      {"http://x.com/a?b=1 mailto:a@b.c", {"url! http://x.com/a?b=1", "url! mailto:a@b.c"}},
      {"a@b.com john.doe@x.org", {"email! a@b.com", "email! john.doe@x.org"}},
      {"<a> <a href=\"x>y\"> </b>", {"tag! <a>", "tag! <a href=\"x>y\">", "tag! </b>"}},
      {"@ref @a-b", {"ref! @ref", "ref! @a-b"}},
      {"#{0A0B} 2#{00001111} 64#{QQ==} #{0A ;c\n 0B}",
       {"binary! #{0A0B}", "binary! 2#{00001111}", "binary! 64#{QQ==}",
        "binary! #{0A ;c\n 0B}"}},
      {"#(none) #(TRUE) #(false) #(unset) #(logic!) #(Data) #(unset!) #(n)",
       {"none! #(none)", "logic! #(TRUE)", "logic! #(false)", "unset! #(unset)",
        "datatype! #(logic!)", "datatype! #(Data)", "datatype! #(unset!)", "datatype! #(n)"}},
      {"a ; note\nb;x", {"word! a", "comment ; note", "word! b", "comment ;x"}},
      {"", {}},
      {" \t\r\n\x01\x1F ", {}},   // control characters count as blanks
      {"a\x01" "b", {"word! a", "word! b"}},
      {"(1, 2) (1.5, -2, 3e2)", {"point2D! (1, 2)", "point2D! (1.5, -2, 3e2)"}},
  };
  // Streaming the source into the failure message names the failing case, since all cases share
  // one test.
  for (const Case& c : cases) EXPECT_EQ(scan(c.src), c.tokens) << c.src;
}

// A bracket's open and close are separate tokens with the nested content between them. The type on
// a paren's close reports whether commas turned it into a point.
TEST(LexerScan, BlocksParensMapsAndPointsNest) {
  struct Case { const char* src; Tokens tokens; };
  const Case cases[] = {
      {"[a (b) #[k 1]]",
       {"open block! [", "word! a", "open paren! (", "word! b", "close paren! )",
        "open map! #[", "word! k", "integer! 1", "close map! ]", "close block! ]"}},
      {"(1 2)", {"open paren! (", "integer! 1", "integer! 2", "close paren! )"}},
      {"[[]]()", {"open block! [", "open block! [", "close block! ]", "close block! ]",
                  "open paren! (", "close paren! )"}},
      // A comma turns the paren it stands in into a point of that many parts.
      {"(10%, 2) (1%, 2, 3)",
       {"open paren! (", "percent! 10%", "comma ,", "integer! 2", "close point2D! )",
        "open paren! (", "percent! 1%", "comma ,", "integer! 2", "comma ,", "integer! 3",
        "close point3D! )"}},
      // Three bytes after "(" are too few for a point.
      {"(1,2", {"open paren! (", "integer! 1", "comma ,", "integer! 2", "error (1,2"}},
  };
  // The same per-case check as the literal table, against the nested structure.
  for (const Case& c : cases) EXPECT_EQ(scan(c.src), c.tokens) << c.src;
}

// A path opens with a token spanning its head and first slash, such as "a/". Each later element is
// its own token, nested brackets and paths included. The close has an empty extent, except a
// trailing colon, which becomes a set-path close spanning ":".
TEST(LexerScan, PathsOfEveryKind) {
  struct Case { const char* src; Tokens tokens; };
  const Case cases[] = {
      {"a/b/c", {"open path! a/", "word! b", "word! c", "close path!"}},
      {"a/b: 1", {"open path! a/", "word! b", "close set-path! :", "integer! 1"}},
      {":a/b 'a/b", {"open get-path! :a/", "word! b", "close get-path!", "open lit-path! 'a/",
                     "word! b", "close lit-path!"}},
      {"a/1/(b)/\"s\"/:c/'d",
       {"open path! a/", "integer! 1", "open paren! (", "word! b", "close paren! )",
        "string! \"s\"", "get-word! :c", "lit-word! 'd", "close path!"}},
      {"[a/b]", {"open block! [", "open path! a/", "word! b", "close path!", "close block! ]"}},
      {"obj/(1, 2)", {"open path! obj/", "point2D! (1, 2)", "close path!"}},
      {"a/(b/c)/d", {"open path! a/", "open paren! (", "open path! b/", "word! c", "close path!",
                     "close paren! )", "word! d", "close path!"}},
      // An element that opens a path of its own: both close where it ends.
      {"a/<=/b c", {"open path! a/", "open path! <=/", "word! b", "close path!", "close path!",
                    "word! c"}},
  };
  // Per-case check on the path token streams.
  for (const Case& c : cases) EXPECT_EQ(scan(c.src), c.tokens) << c.src;
}

// The body range strips sigils, quotes, braces, suffixes and prefixes down to what gets converted.
// For example, "50%" gives "50", "FFh" gives "FF", "64#{QQ==}" gives "QQ==", and a path gives its
// head word.
TEST(LexerScan, BodiesAreWhatTheLoadersConvert) {
  struct Case { const char* src; const char* body; };
  const Case cases[] = {
      {"\"a^\"b\"", "a^\"b"}, {"{a {b} c}", "a {b} c"}, {"%%{a}% b}%%", "a}% b"},
      {"%{a}b}%", "a}b"}, {"#\"x\"", "x"}, {"%\"my file\"", "my file"}, {"%a.txt", "a.txt"},
      {"64#{QQ==}", "QQ=="}, {"#{}", ""}, {"50%", "50"}, {"<a b>", "a b"}, {"@ref", "ref"},
      {"FFh", "FF"}, {"#iss", "iss"}, {"/ref", "ref"}, {"(1, 2)", "1, 2"}, {"#(none)", "none"},
      {"a:", "a"}, {":a", "a"}, {"'a", "a"}, {"a", "a"}, {":a/b", "a"}, {"'a/b", "a"},
      {"a/b", "a"},
  };
  // Only the first token is scanned, so a path case checks just its opening token's body.
  for (const Case& c : cases) {
    Token t = first_token(c.src);
    EXPECT_EQ(text_of(c.src, t.body_start, t.body_end), c.body) << c.src;
  }
}

// For a construct, `aux` holds the value itself: 0 or 1 for logic, or a datatype's number. These
// cases expect names in any letter case, with or without "!", and also the short "#(lo)" naming
// logic!.
TEST(LexerScan, ConstructsCarryTheirValue) {
  struct Case { const char* src; uint8_t type; uint32_t value; };
  const Case cases[] = {
      {"#(true)", T_LOGIC, 1}, {"#(False)", T_LOGIC, 0}, {"#(logic!)", T_DATATYPE, T_LOGIC},
      {"#(lo)", T_DATATYPE, T_LOGIC}, {"#(datatype)", T_DATATYPE, T_DATATYPE},
      {"#(NONE!)", T_DATATYPE, T_NONE},
  };
  for (const Case& c : cases) {
    Token t = first_token(c.src);
    EXPECT_EQ(t.kind, lexer::K_CONSTRUCT) << c.src;
    EXPECT_EQ(t.type, c.type) << c.src;
    EXPECT_EQ(t.aux, c.value) << c.src;
  }
}

// The multi-byte blanks split words just as ASCII spaces do, and a run of them alone yields no
// token.
TEST(LexerScan, UnicodeBlanksSeparateWords) {
  // U+00A0 and U+3000 around and between words; a word of blanks alone vanishes.
  EXPECT_EQ(scan("\xC2\xA0" "a" "\xC2\xA0" "b" "\xE3\x80\x80"), (Tokens{"word! a", "word! b"}));
  // A blank-only block scans as an empty block.
  EXPECT_EQ(scan("[\xC2\xA0]"), (Tokens{"open block! [", "close block! ]"}));
  // A blank between a word and a lit-word ends the first word, and the two-byte sequence after "y"
  // splits the next pair in the same way.
  EXPECT_EQ(scan("x\xC2\xA0'y\xC2\x85z"), (Tokens{"word! x", "lit-word! 'y", "word! z"}));
  // Multi-byte letters stay inside one word rather than splitting it.
  EXPECT_EQ(scan("\xC3\xA9t\xC3\xA9"), (Tokens{"word! été"}));
}

// `line` is the line on which a token starts. TOKEN_NEW_LINE is set only on the first token after
// a newline between tokens, which here is "b" and "d".
TEST(LexerScan, LinesAndNewLineMarks) {
  const std::string src = "a [\n b] ; c\n\n d {x\ny} e";
  Scanner s(reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
  struct Expect { const char* text; uint32_t line; bool new_line; };
  const Expect expected[] = {{"a", 1, false}, {"[", 1, false}, {"b", 2, true}, {"]", 2, false},
                             {"; c", 2, false}, {"d", 4, true}, {"{x\ny}", 4, false},
                             {"e", 5, false}};
  for (const Expect& e : expected) {
    Token t = s.next();
    EXPECT_EQ(text_of(src, t.start, t.end), e.text);
    EXPECT_EQ(t.line, e.line) << e.text;
    EXPECT_EQ((t.flags & lexer::TOKEN_NEW_LINE) != 0, e.new_line) << e.text;
  }
  EXPECT_EQ(s.next().kind, lexer::K_END);
  // After the end, line() reports the last line reached, which is 5 here because the string's
  // embedded newline counts.
  EXPECT_EQ(s.line(), 5u);
}

// unit_of_flags gives the bytes per character the text needs. That is 1 for ASCII, 2 once a
// two-byte character appears, and 4 once a four-byte one does, even alongside narrower ones. The
// mark flags record a digit-separator quote, a caret escape and a trailing colon.
TEST(LexerScan, FlagsTellTheUnitAndTheMarks) {
  EXPECT_EQ(lexer::unit_of_flags(first_token("\"abc\"").flags), 1u);
  EXPECT_EQ(lexer::unit_of_flags(first_token("\"é\"").flags), 2u);
  EXPECT_EQ(lexer::unit_of_flags(first_token("{\xF0\x9F\x98\x80 é}").flags), 4u);
  EXPECT_TRUE(first_token("1'000").flags & lexer::F_QUOTE);
  EXPECT_TRUE(first_token("\"a^/\"").flags & lexer::F_CARET);
  EXPECT_TRUE(first_token("a:").flags & lexer::F_COLON);
  // A space before the colon makes it a separate token, so "a" carries no colon flag.
  EXPECT_FALSE(first_token("a :").flags & lexer::F_COLON) << "the delimiter is not the token's";
}

// Error cases: the syntax error id, its "(line N)", the datatype or bracket, and
// the text reported.
struct ErrorCase {
  // Source scanned in one case.
  const char* src;
  // Syntax error id the case expects to be raised.
  err::syntax id;
  // Line expected in the first error argument as "(line N)".
  int line;
  const char* subject;   // datatype name, the bracket, or the text where no datatype is
  // Third error argument: the source from where the error is placed, cut at 30 bytes.
  const char* text;
};

// Scans to the end and hands each error token to `raise`. test::raised runs the loop and returns
// what it reports for the raised error, which the caller compares with test::error_name, and it
// leaves the arguments in error::last_args.
std::string raised_report(const std::string& src, Options options = {}) {
  Scanner s(reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()), options);
  // The lambda captures the scanner by reference, so raise acts on this scan's state.
  return test::raised([&] {
    for (Token t = s.next(); t.kind != lexer::K_END; t = s.next())
      if (t.kind == lexer::K_ERROR) s.raise(t);
  });
}

// The second error argument is a datatype cell, whose `w1` holds the type number, or else text,
// which is turned to UTF-8 for comparison.
std::string subject_text(const Cell& c) {
  if (c.is(T_DATATYPE)) return test::type_name(uint8_t(c.w1));
  return string::to_utf8(&c);
}

TEST(LexerScan, MalformedInputRaisesSyntaxErrorsWithTheirLine) {
  using enum err::syntax;
  // An unclosed quote followed by 80 bytes. The report keeps the first 30: the quote and 29 x's.
  const std::string many_x = "\"" + std::string(80, 'x');
  // An unclosed quote followed by twenty two-byte characters, 41 bytes in all.
  std::string accents = "\"";
  for (int i = 0; i < 20; i++) accents += "\xC3\xA9";
  // A 30-byte cut would split the fifteenth character, so the expected text stops at 29 bytes.
  const std::string accents_cut = accents.substr(0, 29);
  // Cases are ordered by kind: stray characters, unclosed or mismatched brackets, bad maps and
  // constructs, bad paths and points, bad words and encodings, then unclosed strings and over-long
  // texts.
  const ErrorCase cases[] = {
      {"}", BAD_CHAR, 1, "}", "}"},
      {"a \\b", BAD_CHAR, 1, "\\b", "\\b"},
      // Bytes that are not UTF-8 are reported as kept bytes (U+DC80-U+DCFF), which
      // give the bytes back when the report is written out.
      {"\x80", BAD_CHAR, 1, "\xED\xB2\x80", "\xED\xB2\x80"},
      {"a\n\"abc\nx", INVALID, 2, "string!", "\"abc"},
      {"a\n[b c", MISSING, 2, "]", "[b c"},
      // A bracket never closed is at fault on the line where it opens, the
      // innermost one first.
      {"a\n[b\nc\n", MISSING, 2, "]", "[b"},
      {"[a\n(b\n[c]\n", MISSING, 2, ")", "(b"},
      {"a ]", MISSING, 1, "[", "]"},
      {"a )", MISSING, 1, "(", ")"},
      {"[a)", MISSING, 1, "]", "[a)"},
      {"(a]", MISSING, 1, ")", "(a]"},
      {"(a", MISSING, 1, ")", "(a"},
      // A paren left open whose content could begin a point (no comma) is still a
      // paren.
      {"( 1 + 2", MISSING, 1, ")", "( 1 + 2"},
      {"(-1 2.5", MISSING, 1, ")", "(-1 2.5"},
      {"#[a 1 b]", INVALID, 1, "map!", "#[a 1 b]"},
      {"#[a 1 [b] 2]", INVALID, 1, "map!", "#[a 1 [b] 2]"},
      {"#(foo)", MALCONSTRUCT, 1, "#(foo)", "#(foo)"},
      {"#(none", MALCONSTRUCT, 1, "#(none", "#(none"},
      {"#()", MALCONSTRUCT, 1, "#()", "#()"},
      {"x a/", INVALID, 1, "path!", "a/"},
      {"a/b:/c", INVALID, 1, "path!", "a/b:/c"},
      {"a/b} c", INVALID, 1, "path!", "a/b} c"},
      {"a/b, c", INVALID, 1, "word!", "b, c"},
      {"a/ b", INVALID, 1, "path!", "a/ b"},
      {"1,2", INVALID, 1, "point2D!", ",2"},
      {"[1, 2]", INVALID, 1, "point2D!", ", 2]"},
      {"(1%, 2, 3, 4)", INVALID, 1, "point3D!", ", 4)"},
      {"(1, 2", INVALID, 1, "point2D!", "(1, 2"},
      {"((1,  2), (3))", INVALID, 1, "point2D!", "((1,  2), (3))"},
      {":a:", INVALID, 1, "word!", ":a:"},
      {"'a:", INVALID, 1, "lit-word!", "'a:"},
      {"# a", INVALID, 1, "issue!", "# a"},
      {"\"a^(xyz)\"", INVALID, 1, "string!", "\"a^(xyz)\""},
      {"\"\xC3(\"", INVALID, 1, "string!", "\"\xED\xB3\x83(\""},
      {"a\xC3", INVALID, 1, "word!", "a\xED\xB3\x83"},
      {"a\xC3/b", INVALID, 1, "word!", "a\xED\xB3\x83/b"},
      {"#a\xE2\x82", INVALID, 1, "issue!", "#a\xED\xB3\xA2\xED\xB2\x82"},
      {"/a\xF0", INVALID, 1, "refinement!", "/a\xED\xB3\xB0"},
      {"{a\n{b}", INVALID, 1, "string!", "{a"},   // never closed: where it opens
      {"%{abc", INVALID, 1, "string!", "%{abc"},
      {"%%{a}%", INVALID, 1, "string!", "%%{a}%"},
      {"1..2", INVALID, 1, "float!", "1..2"},
      {"1\n2\n3x", INVALID, 3, "pair!", "3x"},
      {many_x.c_str(), INVALID, 1, "string!", "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      // Cut at 30 bytes without splitting a character: 1 + 14 * 2 bytes.
      {accents.c_str(), INVALID, 1, "string!", accents_cut.c_str()},
  };
  // One scan per case. Its error name, line, subject and text must all match.
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(raised_report(c.src), test::error_name(c.id)) << c.src;
    // error::last_args holds the arguments of the error most recently raised, so each check
    // depends on the raise just above.
    EXPECT_EQ(string::to_utf8(&error::last_args[0]), "(line " + std::to_string(c.line) + ")")
        << c.src;
    // The subject is either a datatype name or the text of a bracket or stray character.
    EXPECT_EQ(subject_text(error::last_args[1]), c.subject) << c.src;
    EXPECT_EQ(string::to_utf8(&error::last_args[2]), c.text) << c.src;
  }
}

// With the prescan option, token contents go unchecked: ":a:" and a bare "#" pass, and a map with
// an odd count opens and closes. Unclosed blocks and strings are still errors, because they break
// the structure.
TEST(LexerScan, PrescanChecksStructureOnly) {
  // The prescan switch is the first field of Options.
  Options prescan{true};
  EXPECT_EQ(scan(":a: #", prescan), (Tokens{"word! :a:", "issue! #"}));
  EXPECT_EQ(scan("#[a]", prescan), (Tokens{"open map! #[", "word! a", "close map! ]"}));
  EXPECT_EQ(raised_report("[a", prescan), test::error_name(err::syntax::MISSING));
  EXPECT_EQ(raised_report("\"a", prescan), test::error_name(err::syntax::INVALID));
}

// error_in turns an already scanned token into an error token for the given type. raise then
// reports it with the token's line and with the text running from its start to the end of the
// source.
TEST(LexerScan, LoadersRaiseThroughTheScanner) {
  // A loader finds 1''0 malformed: the error names its type, line and text.
  const std::string src = "x\n1''0 y";
  Scanner s(reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
  s.next();
  Token t = s.next();
  ASSERT_EQ(t.kind, lexer::K_INTEGER);
  // The token itself scanned as an integer, so the scanner found no fault in it. The error arises
  // only because a loader asks for it.
  Token e = s.error_in(t, T_INTEGER);
  EXPECT_EQ(test::raised([&] { s.raise(e); }), test::error_name(err::syntax::INVALID));
  EXPECT_EQ(string::to_utf8(&error::last_args[0]), "(line 2)");
  EXPECT_EQ(string::to_utf8(&error::last_args[2]), "1''0 y");
  // A path problem is reported from the path's start.
  const std::string path = "[a/b/c]";
  Scanner p(reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()));
  // Skips the block open and the "a/" path opening, leaving `element` as "b".
  p.next();
  p.next();
  Token element = p.next();
  // For T_PATH, error_in moves the body start back to where the enclosing path began, at "a/"
  // rather than at "b".
  EXPECT_EQ(text_of(path, p.error_in(element, T_PATH).body_start, uint32_t(path.size())),
            "a/b/c]");
}

// An error token drops the nesting it interrupted and scanning resumes at the top level.
TEST(LexerScan, AfterAnErrorScanningGoesOnAtTheTop) {
  // The "}" is the first error. "b" then scans as a top-level word, and the lone "]" is the second
  // error.
  const std::string src = "[a } b] c";
  Scanner s(reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
  std::vector<std::string> seen;
  for (Token t = s.next(); t.kind != lexer::K_END; t = s.next())
    seen.push_back(t.kind == lexer::K_ERROR ? "error" : kind_label(t));
  // The block was abandoned with the error, so its "]" stands alone.
  EXPECT_EQ(seen, (Tokens{"open block!", "word!", "error", "word!", "error", "word!"}));
  // After the stream ends no bracket is left open, so depth() is back to zero.
  EXPECT_EQ(s.depth(), 0u);
}

// decode_escape reads the bytes after a caret. It returns how many it consumed and stores the code
// point, or returns -1 when the escape is malformed. Named escapes ignore letter case, parens hold
// at most six hex digits up to 10FFFF, letters and some punctuation map to control codes ("a" to
// 1, "[" to 27), "/" gives newline and "-" gives tab.
TEST(LexerScan, EscapesDecodeOrFail) {
  struct Case { const char* after_caret; int taken; uint32_t code_point; };
  const Case cases[] = {
      {"(tab)", 5, 9}, {"(TAB)", 5, 9}, {"(line)", 6, 10}, {"(null)", 6, 0}, {"(back)", 6, 8},
      {"(page)", 6, 12}, {"(esc)", 5, 27}, {"(del)", 5, 127}, {"(A)", 3, 10}, {"(0a)", 4, 10},
      {"(1F600)", 7, 0x1F600}, {"(10FFFF)", 8, 0x10FFFF}, {"/", 1, 10}, {"-", 1, 9},
      {"@", 1, 0}, {"\"", 1, 34}, {"{", 1, 123}, {"}", 1, 125}, {"^", 1, 94}, {"~", 1, 127},
      {"a", 1, 1}, {"z", 1, 26}, {"A", 1, 1}, {"[", 1, 27}, {"_", 1, 31}, {"1", 1, '1'},
      {"\xC3\xA9", 2, 0xE9},
      {"(110000)", -1, 0}, {"(1234567)", -1, 0}, {"()", -1, 0}, {"(xyz)", -1, 0},
      {"(tab", -1, 0}, {"\xC3", -1, 0}, {"", -1, 0},
  };
  for (const Case& c : cases) {
    const std::string text = c.after_caret;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    // A sentinel that no case expects, so a success that stores no value still fails the check.
    uint32_t cp = 0xFFFFFFFF;
    EXPECT_EQ(lexer::decode_escape(p, p + text.size(), &cp), c.taken) << text;
    // A failed decode may leave `cp` untouched, so it is compared only on success.
    if (c.taken > 0) {
      EXPECT_EQ(cp, c.code_point) << text;
    }
  }
}

// valid_string_text rejects any byte sequence that is not well-formed UTF-8: a stray continuation
// byte, an overlong form, an encoded surrogate, a value above 10FFFF, or a cut-off sequence. It
// also rejects a caret escape that does not decode.
TEST(LexerScan, StringTextMustBeValidUtf8) {
  struct Case { const char* text; bool valid; };
  const Case cases[] = {
      {"plain", true}, {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true}, {"\x80", false},
      {"\xE0\x80\x80", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xC3", false}, {"a^(tab)", true}, {"a^(nope)", false},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(lexer::valid_string_text(p, p + text.size(), true), c.valid) << text;
  }
}

// Every input ends in a bounded number of tokens that lie inside it. Checked on
// all one- and two-byte inputs and on the short inputs over the bytes that drive
// the structure.
void expect_well_behaved(const std::string& src) {
  // Any byte string is valid input here, including NULs and unpaired UTF-8 lead bytes.
  Scanner s(reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
  const uint32_t n = uint32_t(src.size());
  size_t tokens = 0;
  for (Token t = s.next(); t.kind != lexer::K_END; t = s.next()) {
    // A scanner that stops advancing would yield tokens without end. A bound of four per byte plus
    // four catches that. ASSERT failures return from this helper only, so the calling loop goes on
    // to the next input.
    ASSERT_LE(++tokens, 4 * src.size() + 4) << "no progress on " << src;
    // Both the token's extent and its body must be ordered and end within the source, errors
    // included.
    ASSERT_LE(t.start, t.end) << src;
    ASSERT_LE(t.end, n) << src;
    ASSERT_LE(t.body_start, t.body_end) << src;
    ASSERT_LE(t.body_end, n) << src;
  }
}

TEST(LexerScan, NoInputStallsOrLeavesTheText) {
  // Covers all 256 one-byte inputs and all 65536 two-byte inputs.
  for (int a = 0; a < 256; a++) {
    expect_well_behaved(std::string(1, char(a)));
    for (int b = 0; b < 256; b++) expect_well_behaved(std::string{char(a), char(b)});
  }
  // The 26 bytes that start or end the scanner's structures, including a UTF-8 lead byte with no
  // continuation.
  const std::string alphabet = "[](){}\"#':/%;,^ a1.\n\xC3@<$x-";
  // One buffer is overwritten for each triple instead of building a new string every time.
  std::string src(3, ' ');
  for (char a : alphabet)
    for (char b : alphabet)
      for (char c : alphabet) {
        // That gives 26 × 26 × 26 = 17576 triples, each checked three times.
        src[0] = a, src[1] = b, src[2] = c;
        expect_well_behaved(src);
        // The same triples after an open path and after an open point, so the path and point
        // states see every ending as well.
        expect_well_behaved("a/" + src);
        expect_well_behaved("(1, " + src);
      }
}

}  // namespace
}  // namespace zol
