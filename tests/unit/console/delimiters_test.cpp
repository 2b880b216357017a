// The console's check of an open command a line at a time (`_scan-delimiters`,
// console/delimiters.cpp) against the rule it applies, `check-delimiters` with
// `delimiter-lex` over the whole buffer: fed the lines of many commands as the
// console feeds them, both give the same answer and leave the same open
// delimiters after every line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace zol {
namespace {

using Command = std::vector<std::string>;

// Feeds each command's lines to both checks, each line followed by `ending`,
// starting again after a command that is complete or wrong as the console does;
// answers the first disagreement, or none.
const char* COMPARE = R"(
compare-checks: func [
    ending [string!] commands [block!]
    /local buffer mine lines line from whole theirs resumed
] [
    foreach lines commands [
        buffer: make string! 64
        mine: make block! 8
        foreach line lines [
            from: length? buffer
            append append buffer line ending
            whole: system/console/check-delimiters buffer
            theirs: copy system/console/delimiters
            resumed: _scan-delimiters buffer from mine
            unless all [whole = resumed theirs = mine] [
                return reduce [lines copy buffer whole theirs resumed copy mine]
            ]
            if any [not whole empty? theirs] [clear buffer]
        ]
    ]
    none
]
)";

// A Zol string literal of the text; "\x01" stands for a NUL.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "^\""; break;
      case '^': out += "^^"; break;
      case '\t': out += "^-"; break;
      case '\x01': out += "^@"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string compare(const std::vector<Command>& commands, const std::string& ending = "^/") {
  std::string source = "compare-checks \"" + ending + "\" [";
  for (const Command& lines : commands) {
    source += "[";
    for (const std::string& line : lines) source += literal(line) + " ";
    source += "]\n";
  }
  return test::eval(std::string(COMPARE) + source + "]");
}

// The commands of the console's continuation cases, and those where a token's
// reading turns on what follows it: a paren that may start a point, a path at the
// line's end, raw strings opened at the head or later, strings and binaries
// across lines, errors after which the rest of the input decides. Each is given
// a line at a time, then in pieces without the line feeds.
TEST(Delimiters, LineByLineAnswersAsTheWholeBuffer) {
  const std::vector<Command> commands = {
      {"[a", "(b", ")]"}, {"x: {a", "{b}", "}"}, {"<a", "b>"}, {"#{41", "42}"},
      {"#[a", "1]"}, {"%%{a", "}%", "}%%"}, {"a/(b", ")"}, {"(]"}, {"x %%{a", "}%%"},
      {"(1,", "2)"}, {"(,", "", "1)"}, {"(1, 2", ")"}, {"(a, 2)", ")"}, {"((a, 2)", ")"},
      {"a/", "b"}, {"a/(b ]", ")", "]"}, {"[a", "b]", "c", "["}, {"{a ^}", "}"},
      {"\"abc", "\""}, {"#{41}", "["}, {"2#{0101", "1}"}, {"[ #\"[\"", "]"},
      {"[ ;]", "]"}, {"[", "\x01", "]"}, {"[a b] [c", "d] (e", "f)"}, {"%{", "}%"},
      {"[1.5 12:30 $1 1x2", "é ]"}, {"x/(y)/z [", "]"}, {"#[a 1 b", "2]"}, {"[", "", ""},
      {"[a/b:", "/c]"}, {"[a/b", "/c]"}, {"[a/", "b]"}, {"[ab", "c]"}, {"[%%{", "}%%]"},
  };
  EXPECT_EQ(compare(commands), "none");
  EXPECT_EQ(compare(commands, ""), "none");
}

// Commands made at random from fragments that open, close or continue tokens,
// joined with or without a blank, over lines of every length; and the same texts
// given in pieces without the line feed after each, so that what a piece ends
// with (a word, a path, a paren that may start a point) goes on in the next.
TEST(Delimiters, RandomCommandsAnswerAsTheWholeBuffer) {
  const std::vector<std::string> fragments = {
      "[", "]", "(", ")", "{", "}", "#[", "#{", "#{41", "2#{01", "<a", "b>", "<", ">",
      "%{", "}%", "%%{", "}%%", "%", "\"s\"", "\"s", "a/(b", "a/b", "a/", "x:", "'x",
      ";c [", "^", "(1,", "(1, 2)", "(a, 2)", "(1, 2, 3)", ",", "1", "1.5", "#(none)",
      "#\"[\"", "%file", "%\"f x\"", "http://x.y/", "a@b.c", "$1", "12:30", "é", "{a{b}",
      "^{", "a]", "b)", "#(", "x/(y)/z", "\t", "\x01", "abc", "#\"}\"", "<b c=\"]\">", "/c",
  };
  std::mt19937 random(20240611);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  std::vector<Command> commands;
  for (int i = 0; i < 3000; i++) {
    Command lines(size_t(1 + pick(i % 10 == 0 ? 30 : 5)));
    for (std::string& line : lines) {
      for (int k = pick(5); k > 0; k--) {
        line += fragments[size_t(pick(int(fragments.size())))];
        if (pick(3) > 0) line += ' ';
      }
    }
    commands.push_back(lines);
  }
  EXPECT_EQ(compare(commands), "none");
  EXPECT_EQ(compare(commands, ""), "none");
}

}  // namespace
}  // namespace zol
