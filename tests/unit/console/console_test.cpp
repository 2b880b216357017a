// The console driver: transcripts of the real zol binary fed on standard input
// (results, continued commands, errors, the cut to the console's width, the exit
// status), and the continuation prompts of the engine. Commands piped in are a
// program's: no banner, the reports of failures on standard error, and status 1
// once a command failed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

namespace zol {
namespace {

struct Transcript {
  std::string out;
  int status = -1;
  std::string err;   // standard error, where a run keeps it apart
};

// Runs a shell command line and collects its standard output and exit status.
Transcript run_zol_command(const std::string& command) {
  Transcript t;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) t.out.append(buf, n);
  int status = pclose(p);
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return t;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs zol with `input` on its standard input, standard error kept apart.
Transcript run_zol(const std::string& input) {
  char path[] = "/tmp/zol-console-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, input.data(), input.size()) != ssize_t(input.size())) return {};
  close(fd);
  std::string err = std::string(path) + ".err";
  Transcript t = run_zol_command(std::string(ZOL_BINARY) + " < " + path + " 2>" + err);
  t.err = file_text(err);
  unlink(path);
  unlink(err.c_str());
  return t;
}

std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += i ? " a" : "a";
  return s;
}

TEST(Console, PrintsTheResultOfEachCompleteCommand) {
  struct Case { std::string input; std::string out; std::string err = ""; int status = 0; };
  const Case cases[] = {
      {"1 + 2\n[a b\n c]\n", "== 3\n== [a b\nc]\n"},
      // Empty lines and comments alone give nothing to print; unset prints nothing.
      {"\n; a note\n\n1\n()\n", "== 1\n"},
      {"[\n1 2\n]\n", "== [\n    1 2\n]\n"},
      {"(1\n\n2)\n", "== 2\n"},
      {"[a/(b\nc)]\n", "== [a/(b\nc)]\n"},
      // A raw string keeps the command open wherever it was opened, as load reads
      // the same lines.
      {"print length? %{a\nb}%\nlength? [x %%{a}%\n}%% y]\n", "3\n== 3\n"},
      // The escape character drops the pending command.
      {"[a\n\x1b\n2\n", "(escape)\n== 2\n"},
      // An error! that is a command's value is no failure: it is shown as its
      // report, as a result.
      {"try [1 / 0]\n", "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0 \n\n"},
      // A command still open at the end of the input runs, so its syntax error
      // is reported (where the bracket opened), and the console quits with status 1.
      {"1\n[a\n", "== 1\n",
       "*** Syntax Error: (line 1) missing ] at [a\n*** Where: transcode\n"
       "*** Near : out: transcode source\n", 1},
      // A mold of exactly the width less 3 (77) is printed whole; longer ones keep
      // their first 73 characters and end in "...".
      {"[" + words(38) + "]\n", "== [" + words(38) + "]\n"},
      {"[" + words(39) + "]\n", "== [" + words(36) + " ...\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run_zol(c.input);
    EXPECT_EQ(t.out, c.out) << c.input;
    EXPECT_EQ(t.err, c.err) << c.input;
    EXPECT_EQ(t.status, c.status) << c.input;
  }
}

// The error reports of a transcript ("*** " lines).
std::vector<std::string> reports(const std::string& out) {
  std::vector<std::string> found;
  for (size_t at = 0; at < out.size();) {
    size_t lf = out.find('\n', at);
    std::string line = out.substr(at, lf - at);
    bool detail = line.rfind("*** Where: ", 0) == 0 || line.rfind("*** Near : ", 0) == 0;
    if (line.rfind("*** ", 0) == 0 && !detail) found.push_back(line);
    at = lf == std::string::npos ? out.size() : lf + 1;
  }
  return found;
}

// Every command runs, whichever failed before it; each failure is reported on
// standard error and the console ends with status 1.
TEST(Console, ErrorsAreReportedAndTheNextCommandRuns) {
  struct Case { std::string input; size_t reports; std::string first_mentions; };
  const Case cases[] = {
      // A closer that opens nothing is reported at once, not continued.
      {"(]\n", 1, "(line 1)"},
      {"a ]\n", 1, "(line 1)"},
      {"\"abc\n", 1, "(line 1)"},
      // These go on to the next line, so the whole command fails once.
      {"{a\nb} ]\n", 1, "(line 2)"},
      {"<a\nb> ]\n", 1, "(line 2)"},
      {"%{a\n}% ]\n", 1, "(line 2)"},
      {"x %{a\n}% ]\n", 1, "(line 2)"},
      // A point whose parens hold more than numbers is an invalid literal.
      {"((1), 2)\n", 1, "((1), 2)"},
      // Errors the commands raise, each reported.
      {"prnt 1\n1 / 0\n", 2, "prnt has no value"},
      {"cause-error 'user 'message \"boom\"\n", 1, "User Error: \"boom\""},
  };
  for (const Case& c : cases) {
    Transcript t = run_zol(c.input + "1\n");
    std::vector<std::string> found = reports(t.err);
    ASSERT_EQ(found.size(), c.reports) << c.input << t.err;
    EXPECT_NE(found[0].find(c.first_mentions), std::string::npos) << c.input << found[0];
    EXPECT_EQ(t.out, "== 1\n") << c.input;
    EXPECT_EQ(t.status, 1) << c.input;
  }
  // Quitting with a status of its own keeps it; a plain quit after a failure is
  // a failure.
  EXPECT_EQ(run_zol("prnt 1\nquit/return 0\n").status, 0);
  EXPECT_EQ(run_zol("prnt 1\nq\n").status, 1);
  EXPECT_EQ(run_zol("1\nq\n").status, 0);
}

// Runs zol over a script file holding `body` after a header.
Transcript run_script(const std::string& body) {
  char path[] = "/tmp/zol-console-script-XXXXXX";
  int fd = mkstemp(path);
  std::string text = "Zol []\n" + body;
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) return {};
  close(fd);
  Transcript t = run_zol_command(std::string(ZOL_BINARY) + " " + path + " < /dev/null");
  unlink(path);
  return t;
}

TEST(Console, ContinuationPromptsShowTheInnermostOpenDelimiter) {
  struct Case { std::vector<std::string> lines; std::string prompts; };
  const Case cases[] = {
      {{"[a", "(b", ")]"}, "|[    |(    |>> "},
      {{"x: {a", "{b}", "}"}, "|{    |{    |>> "},
      {{"<a", "b>"}, "|<    |>> "},
      {{"#{41", "42}"}, "|{    |>> "},
      {{"#[a", "1]"}, "|(    |>> "},
      {{"%%{a", "}%", "}%%"}, "|{    |{    |>> "},
      {{"x: %%{a", "}%", "}%%"}, "|{    |{    |>> "},
      {{"print [%{a", "}%]"}, "|{    |>> "},
      {{"a/(b", ")"}, "|(    |>> "},
      {{"(]"}, "|>> "},
  };
  for (const Case& c : cases) {
    // Each line goes to the engine of a script's console; the prompt it would show
    // next (the cue of a continued command, else the default) follows a marker.
    std::string script = "con: system/console\nprompts: copy {}\n";
    for (const std::string& line : c.lines) {
      std::string molded;
      for (char ch : line) {
        if (ch == '{' || ch == '}' || ch == '^') molded += '^';
        molded += ch;
      }
      script += "con/eval-command {" + molded + "}\n";
      script += "append prompts rejoin [\"|\" any [con/cue con/def-prompt]]\n";
    }
    script += "prin \"#prompts#\" prin prompts\n";
    Transcript t = run_script(script);
    size_t at = t.out.rfind("#prompts#");
    ASSERT_NE(at, std::string::npos) << c.lines[0] << t.out;
    EXPECT_EQ(t.out.substr(at + 9), c.prompts) << c.lines[0];
  }
}


// A run of zol in a fresh folder with a cache folder of its own, so that the
// configuration it writes is its own and can be looked at.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zol-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write_file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  // `args` are given to the shell as they are; `input` comes on standard input.
  // `before` is shell code run first in the same shell (a ulimit, a change of
  // folder). Standard error comes with standard output, in the order written.
  Transcript run(const std::string& args, const std::string& input,
                 const std::string& before = "true") {
    return run_redirected(args, input, before, "2>&1");
  }
  // Standard error kept apart, in `err`.
  Transcript run_apart(const std::string& args, const std::string& input,
                       const std::string& before = "true") {
    Transcript t = run_redirected(args, input, before, "2>" + (folder_ / "stderr.txt").string());
    t.err = read_file("stderr.txt");
    return t;
  }
  Transcript run_redirected(const std::string& args, const std::string& input,
                            const std::string& before, const std::string& error_to) {
    write_file("stdin.txt", input);
    return run_zol_command("cd " + folder_.string() + " && " + before + " && XDG_CACHE_HOME=" +
                           (folder_ / "cache").string() + " " + ZOL_BINARY + " " + args +
                           " < " + (folder_ / "stdin.txt").string() + " " + error_to);
  }
  std::string read_file(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::filesystem::path config() const {
    return folder_ / "cache" / "zol" / "Zol-Console" / "console-cfg.zol";
  }
  std::filesystem::path folder_;
};

const std::string ZERO_DIVIDE =
    "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n";

TEST_F(Session, TheLoopPrintsEachKindOfResult) {
  struct Case { std::string input; std::string out; std::string err = ""; };
  const Case cases[] = {
      {"1 + 2\n", "== 3\n"},
      {"\n\n", ""},
      {"1.5\n0.1 + 0.2\n", "== 1.5\n== 0.3\n"},
      {"none\n()\n", "== none\n"},
      {"1 / 0\n2\n", "== 2\n", ZERO_DIVIDE},
      // A halt is no failure.
      {"halt\n", "(halted)\n"},
      {"loop 3 [print 1 halt]\n", "1\n(halted)\n"},
      // The result prefix: a string, something that computes one, or a failure,
      // reported as coming from the prefix and replaced by the default once.
      {"system/console/result: \"=>\"\n1\n", "=> \"=>\"\n=> 1\n"},
      {"system/console/result: does [\"R:\"] 1\n2\n", "R: 1\nR: 2\n"},
      {"system/console/result: does [1 / 0] 1\n", "== 1\n",
       "*** Math Error: attempt to divide by zero\n*** Where: system/console/result\n"
       "*** Near : 1 / 0\n"},
      // A prefix that is neither a string nor an error is formed, as the prompt is.
      {"system/console/result: 5 1\n", "5 1\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run_apart("", c.input);
    EXPECT_EQ(t.out, c.out) << c.input;
    EXPECT_EQ(t.err, c.err) << c.input;
    EXPECT_EQ(t.status, c.err.empty() ? 0 : 1) << c.input;
  }
}

// Commands of thousands of lines, piped: a block of lines that open and close
// values of every kind, a braced string, a binary and a tag, each read whole
// (bench/console.sh times them).
TEST_F(Session, CommandsOfThousandsOfLinesAreReadWhole) {
  std::string block, braced, bytes, tag;
  for (int i = 0; i < 3000; i++) {
    std::string n = std::to_string(i);
    block += "    {" + n + "} [b " + n + "] (c) #{00} \"s\" %f <t> a/b/c\n";
    braced += "line {" + n + "}\n";
    bytes += "    0102\n";
    tag += " a" + n + "\n";
  }
  Transcript t = run("", "length? [\n" + block + "]\nlength? {\n" + braced + "}\nlength? #{\n" +
                             bytes + "}\nlength? <a\n" + tag + ">\n");
  auto shown = [](size_t n) { return "== " + std::to_string(n) + "\n"; };
  EXPECT_EQ(t.out, shown(8 * 3000) + shown(1 + braced.size()) + shown(2 * 3000) +
                       shown(2 + tag.size()));
}

// A first start (an empty cache folder) makes the configuration's folder, and
// making it changes no word of the session.
TEST_F(Session, AFirstStartLeavesTheGlobalWordsAsTheyWere) {
  ASSERT_FALSE(std::filesystem::exists(folder_ / "cache"));
  Transcript t = run("", "same? :dir :ls\n");
  EXPECT_EQ(t.out, "== true\n");
  EXPECT_TRUE(std::filesystem::is_directory(config().parent_path()));
}

TEST_F(Session, ALongResultKeepsRoomForThePromptLastShown) {
  // A 78-character mold is cut to the width less 3, less the prompt's length, less
  // one, then "...": 77 - 21 - 1 = 55 characters of it with a 21-character prompt
  // made by a function.
  std::string long_block = "[" + words(39) + "]";
  Transcript t = run("", "system/console/prompt: does [\"a-very-long-prompt>> \"] ()\n" +
                             long_block + "\n");
  EXPECT_EQ(t.out, "== " + long_block.substr(0, 55) + "...\n");
  // A prompt that raises is reported and the default prompt replaces it for good.
  t = run_apart("", "system/console/prompt: does [1 / 0] ()\n1\nmold system/console/prompt\n");
  EXPECT_EQ(t.err, "*** Math Error: attempt to divide by zero\n*** Where: system/console/prompt\n"
                   "*** Near : 1 / 0\n");
  EXPECT_EQ(t.out, "== 1\n== {\">> \"}\n");
}

TEST_F(Session, TheEndOfInputGivesScriptsNoneAndQuitsTheConsole) {
  // A script reads none once its redirected input has ended, as often as it asks;
  // a last line without its line feed is still a line.
  write_file("ask.zol", "Zol []\nloop 4 [probe input] probe ask \"? \" print \"end\"\n");
  struct Case { std::string input, out; };
  const Case cases[] = {
      {"a\n", "\"a\"\nnone\nnone\nnone\nnone\nend\n"},
      {"a\n\nq", "\"a\"\n\"\"\n\"q\"\nnone\nnone\nend\n"},
      {"", "none\nnone\nnone\nnone\nnone\nend\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run("ask.zol", c.input);
    EXPECT_EQ(t.out, c.out) << c.input;
    EXPECT_EQ(t.status, 0) << c.input;
  }
  // So a loop can end on it, and what follows the loop runs.
  write_file("count.zol", "Zol []\nn: 0 while [input] [n: n + 1]\n"
                          "print [\"total lines:\" n] write %out.txt \"summary\"\n");
  Transcript t = run("count.zol", "1\n2\n3\n4\n5\n");
  EXPECT_EQ(t.out, "total lines: 5\n");
  EXPECT_EQ(t.status, 0);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "out.txt"));
  // The console quits at the end of its own input; an open command still runs
  // first, so that its syntax error is reported, at the line of its opening brace.
  t = run_apart("", "1\n{abc\n");
  EXPECT_EQ(t.out, "== 1\n");
  EXPECT_EQ(t.err.substr(0, 32), "*** Syntax Error: (line 1) inval");
  EXPECT_EQ(t.status, 1);
}

TEST_F(Session, ScriptsRunAndReportTheirFailuresWithStatusOne) {
  write_file("hello.zol", "Zol []\nprint \"hi\"\nprobe system/options/args\n"
                          "probe system/script/args\nprint what-dir = system/options/path\n");
  write_file("none.zol", "print 1\n");
  write_file("system.zol", "Zol/System []\nprint 1\n");
  write_file("broken.zol", "Zol [] [\n");
  write_file("fails.zol", "Zol []\nprint 1\n1 / 0\nprint 2\n");
  write_file("halts.zol", "Zol []\nhalt\n");
  write_file("preprocessor.zol", "Zol []\n#either true [x]\nprint 1\n");
  write_file("exits.zol", "Zol []\nquit/return 7\n");
  write_file("--odd.zol", "Zol []\nprint \"odd\"\n");
  write_file("sub/where.zol", "Zol []\nprint last split-path what-dir\n");
  // A script that ran to its end leaves no configuration behind.
  EXPECT_EQ(run("hello.zol", "").status, 0);
  EXPECT_FALSE(std::filesystem::exists(config()));
  const std::string FAILS_REPORT =
      "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0 print 2\n"
      "*** Files: %fails.zol (line 3 of %fails.zol)\n";
  const std::string MISSING_REPORT =
      "*** Access Error: cannot open: %/no/such/x.zol reason: \"No such file or directory\"\n"
      "*** Where: read\n*** Near : read file\n";
  const std::string BROKEN_REPORT =
      "*** Syntax Error: (line 1) missing ] at [\n*** Where: transcode\n*** Near : \"Zol [] [\"\n"
      "*** Files: %broken.zol (line 1 of %broken.zol)\n";
  struct Case { std::string args; std::string out; int status; };
  const Case cases[] = {
      {"hello.zol a '\"b c\"' 'd e'",
       "hi\n[\"a\" {\"b c\"} \"d e\"]\n{a \"\\\"b c\\\"\" \"d e\"}\ntrue\n", 0},
      {"none.zol", "*** Error: Zol header not found in %none.zol\n", 1},
      {"system.zol", "*** Error: contains Zol/System code which requires compilation!\n", 1},
      {"broken.zol", BROKEN_REPORT, 1},
      {"fails.zol", "1\n" + FAILS_REPORT, 1},
      {"halts.zol", "(halted)\n", 1},
      // The preprocessor reports its error and halts, before anything runs.
      {"preprocessor.zol",
       "*** Preprocessor Error: Syntax error \n*** Where: #either true [x]\n(halted)\n", 1},
      {"exits.zol", "", 7},
      {"-- --odd.zol", "odd\n", 0},
      {"--x hello.zol", "hi\n[]\n\"\"\ntrue\n", 0},
      {"sub/where.zol", "sub/\n", 0},
      // With --catch, in any letter case, the loop follows without its banner; a
      // script that failed still makes the session a failure.
      {"--catch fails.zol", "1\n" + FAILS_REPORT + "== 3\n", 1},
      {"--CATCH hello.zol", "hi\n[]\n\"\"\ntrue\n== 3\n", 0},
      // Alone, --catch changes nothing visible.
      {"--catch", "== 3\n", 0},
      // A missing script is reported and ends the program: its input is never
      // run as commands. With --catch the loop starts, without its banner, where
      // the program was; its end is a failure.
      {"/no/such/x.zol", MISSING_REPORT, 1},
      {"--catch /no/such/x.zol", MISSING_REPORT + "== 3\n", 1},
  };
  for (const Case& c : cases) {
    Transcript t = run(c.args, "1 + 2\n");
    EXPECT_EQ(t.out, c.out) << c.args;
    EXPECT_EQ(t.status, c.status) << c.args;
  }
  // Unless the console's own input ends it with a status of its own.
  EXPECT_EQ(run("--catch /no/such/x.zol", "quit/return 3\n").status, 3);
  EXPECT_EQ(run("--catch /no/such/x.zol", "q\n").status, 1);
  // What-dir after a missing script is still the starting folder.
  Transcript t = run("--catch /no/such/x.zol", "print what-dir\n");
  EXPECT_NE(t.out.find(folder_.string() + "/\n"), std::string::npos) << t.out;
}

// The report of a script named on the command line that could not run goes to
// standard error, whatever kept it from running, and so do the reports of the
// commands piped to the console that follows with --catch; what the script and
// the commands printed stays on standard output.
TEST_F(Session, AScriptsFailureIsReportedOnStandardError) {
  write_file("none.zol", "print 1\n");
  write_file("broken.zol", "Zol [] [\n");
  write_file("system.zol", "Zol/System []\nprint 1\n");
  write_file("fails.zol", "Zol []\nprint 1\n1 / 0\nprint 2\n");
  std::filesystem::create_directories(folder_ / "folder.zol");
  const std::string FAILS_REPORT =
      "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0 print 2\n"
      "*** Files: %fails.zol (line 3 of %fails.zol)\n";
  struct Case { std::string args, out, err; };
  const Case cases[] = {
      {"none.zol", "", "*** Error: Zol header not found in %none.zol\n"},
      {"broken.zol", "",
       "*** Syntax Error: (line 1) missing ] at [\n*** Where: transcode\n*** Near : \"Zol [] [\"\n"
       "*** Files: %broken.zol (line 1 of %broken.zol)\n"},
      {"system.zol", "", "*** Error: contains Zol/System code which requires compilation!\n"},
      // A script that cannot be read, with the system's reason: its input is not
      // run; with --catch the console follows, on standard output.
      {"missing.zol", "",
       "*** Access Error: cannot open: %missing.zol reason: \"No such file or directory\"\n"
       "*** Where: read\n*** Near : read file\n"},
      {"folder.zol", "",
       "*** Access Error: cannot open: %folder.zol reason: \"Is a directory\"\n"
       "*** Where: read\n*** Near : read file\n"},
      {"--catch missing.zol", "",
       "*** Access Error: cannot open: %missing.zol reason: \"No such file or directory\"\n"
       "*** Where: read\n*** Near : read file\n" + ZERO_DIVIDE},
      {"fails.zol", "1\n", FAILS_REPORT},
      {"--catch fails.zol", "1\n", FAILS_REPORT + ZERO_DIVIDE},
  };
  for (const Case& c : cases) {
    Transcript t = run_apart(c.args, "1 / 0\n");
    EXPECT_EQ(t.out, c.out) << c.args;
    EXPECT_EQ(t.err, c.err) << c.args;
    EXPECT_EQ(t.status, 1) << c.args;
  }
}

// An error a script does not catch names, on standard error, the files being run
// and the file and line of the code near it, counted from each file's first line
// whatever comes before its header: at the top level, in a nested script, and in
// a function of another file, called after that file's run has ended (warm, so
// that it runs as flat code); in a method of an object made from a prototype (of
// one made from such an object, of a prototype another file defines); where a
// script called cause-error. A syntax error names the script's line where the
// fault starts (the bracket or the string never closed), that line's text, and
// the script, itself loaded by another or not.
TEST_F(Session, AScriptsUncaughtErrorNamesItsFileAndLine) {
  write_file("tool.zol", "#!/usr/bin/env zol\nLeading text, no code.\n\nZol [Title: \"tool\"]\n"
                         "do %lib/util.zol\nloop 3 [check 1]\ncheck 0\n");
  write_file("lib/util.zol", "Zol []\ncheck: func [n] [\n    if n = 0 [\n        to integer! \"zero\"\n"
                             "    ]\n    n\n]\n");
  write_file("nested.zol", "Zol []\ndo %lib/raise.zol\n");
  write_file("lib/raise.zol", "#!/usr/bin/env zol\nZol []\n\nprint \"raising\"\n1 / 0\n");
  write_file("bang.zol", "#!/usr/bin/env zol\n\nZol []\nx: 1\n#{zz}\n");
  write_file("open.zol", "Zol []\nprint 1\nitems: [\n    1 2\n\nprint 3\n");
  write_file("brace.zol", "Zol []\nx: {one\ntwo\n");
  write_file("loads.zol", "Zol []\nprint \"loading\"\ndo %lib/open.zol\n");
  write_file("lib/open.zol", "Zol []\nx: 1\nlist: [a (b\n    c\n");
  const std::string PROTO = "p: make object! [\n    v: 0\n    f: func [x] [\n        either x [\n"
                            "            1 / 0\n        ] [v]\n    ]\n]\n";
  write_file("method.zol", "Zol []\n" + PROTO + "o: make p []\nloop 3 [o/f false]\no/f true\n");
  write_file("again.zol", "Zol []\n" + PROTO + "o: make make p [w: 1] []\np: none\nrecycle\no/f true\n");
  write_file("lib/shape.zol", "Zol []\n" + PROTO);
  write_file("shapes.zol", "Zol []\ndo %lib/shape.zol\nos: collect [loop 3 [keep make p []]]\n"
                           "os/3/f true\n");
  write_file("inside.zol", "Zol []\np: make object! [\n    g: func [] [\n        collect [\n"
                           "            foreach x [1 2] [keep x / 0]\n        ]\n    ]\n]\n"
                           "o: make p []\no/g\n");
  write_file("boom.zol", "Zol []\nprint 1\ncause-error 'user 'message \"boom\"\n");
  write_file("reason.zol", "Zol []\ncause-error 'access 'cannot-open [%a]\n");
  const std::string ZERO = "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n";
  struct Case { std::string args, out, err; };
  const Case cases[] = {
      {"tool.zol", "",
       "*** Script Error: cannot MAKE/TO integer! from: \"zero\"\n*** Where: to\n"
       "*** Near : to integer! \"zero\"\n*** Files: %tool.zol (line 4 of %lib/util.zol)\n"},
      {"nested.zol", "raising\n",
       "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n"
       "*** Files: %nested.zol %lib/raise.zol (line 5 of %lib/raise.zol)\n"},
      {"method.zol", "", ZERO + "*** Files: %method.zol (line 6 of %method.zol)\n"},
      {"again.zol", "", ZERO + "*** Files: %again.zol (line 6 of %again.zol)\n"},
      {"shapes.zol", "", ZERO + "*** Files: %shapes.zol (line 6 of %lib/shape.zol)\n"},
      // Run by a library function the method calls.
      {"inside.zol", "",
       "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : keep x / 0\n"
       "*** Files: %inside.zol (line 5 of %inside.zol)\n"},
      {"boom.zol", "1\n",
       "*** User Error: \"boom\"\n*** Where: cause-error\n*** Near : cause-error 'user 'message \"boom\"\n"
       "*** Files: %boom.zol (line 3 of %boom.zol)\n"},
      // A reason the error does not carry is left out.
      {"reason.zol", "",
       "*** Access Error: cannot open: %a\n*** Where: cause-error\n"
       "*** Near : cause-error 'access 'cannot-open [%a]\n"
       "*** Files: %reason.zol (line 2 of %reason.zol)\n"},
      {"bang.zol", "",
       "*** Syntax Error: (line 5) invalid binary at #{zz}\n*** Where: transcode\n"
       "*** Near : \"#{zz}\"\n*** Files: %bang.zol (line 5 of %bang.zol)\n"},
      {"open.zol", "",
       "*** Syntax Error: (line 3) missing ] at [\n*** Where: transcode\n"
       "*** Near : \"items: [\"\n*** Files: %open.zol (line 3 of %open.zol)\n"},
      {"brace.zol", "",
       "*** Syntax Error: (line 2) invalid string at {one\n*** Where: transcode\n"
       "*** Near : \"x: {one\"\n*** Files: %brace.zol (line 2 of %brace.zol)\n"},
      {"loads.zol", "loading\n",
       "*** Syntax Error: (line 3) missing ) at (b\n*** Where: transcode\n"
       "*** Near : \"list: [a (b\"\n*** Files: %loads.zol %lib/open.zol (line 3 of %lib/open.zol)\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run_apart(c.args, "");
    EXPECT_EQ(t.out, c.out) << c.args;
    EXPECT_EQ(t.err, c.err) << c.args;
    EXPECT_EQ(t.status, 1) << c.args;
  }
}

// --help (-h) and --version answer and end the program, among the leading
// options only; after the script's path, or after a bare "--", they are arguments.
TEST_F(Session, HelpAndVersionAnswerAmongTheLeadingOptions) {
  write_file("args.zol", "Zol []\nprobe system/options/args\n");
  struct Case { std::string args, starts; int status; };
  const Case cases[] = {
      {"--help", "Usage: zol [option...] [script [argument...]]\n", 0},
      {"--HELP args.zol", "Usage: zol ", 0},
      // -h is --help, as Linux programs have it, not a script's name.
      {"-h", "Usage: zol [option...] [script [argument...]]\n", 0},
      {"--catch -H args.zol", "Usage: zol ", 0},
      {"--catch --x --help", "Usage: zol ", 0},
      {"--version", "Zol 0.1.0 for Linux built ", 0},
      {"--Version --help", "Zol 0.1.0 for Linux built ", 0},
      {"args.zol --help --version", "[\"--help\" \"--version\"]\n", 0},
      {"-- args.zol --version", "[\"--version\"]\n", 0},
      // A bare "--" makes the next argument the script, whatever it looks like:
      // here one that is missing.
      {"-- --version", "", 1},
      {"-- -h", "", 1},
      {"args.zol -h", "[\"-h\"]\n", 0},
  };
  for (const Case& c : cases) {
    Transcript t = run_apart(c.args, "");
    EXPECT_EQ(t.out.substr(0, c.starts.size()), c.starts) << c.args << "\n" << t.out;
    EXPECT_EQ(t.status, c.status) << c.args;
    // The answers start nothing: no configuration is read or written.
    if (c.status == 0 && c.starts[0] != '[') {
      EXPECT_EQ(t.err, "") << c.args;
      EXPECT_FALSE(std::filesystem::exists(folder_ / "cache")) << c.args;
    }
  }
  // The version is one line; the usage names the options and the environment.
  Transcript version = run_apart("--version", "");
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
  Transcript usage = run_apart("--help", "");
  for (const char* named : {"--catch", "--help", "--version", "\n  --  ", "HOME", "XDG_CACHE_HOME",
                            "TERM", "COLORTERM", "TZ", "DISPLAY", "PATH", "ZOL_GC_STRESS"})
    EXPECT_NE(usage.out.find(named), std::string::npos) << named;
}

// A write to standard output that fails (here a full disk) is never lost
// silently: print, prin, probe and write-stdout raise an access error, which a
// script may catch and go on; uncaught, it is reported on standard error and the
// program ends with status 1, the console too. A failed write that nothing raised
// (a diagnostic's) is reported as the program ends, and success becomes failure.
TEST_F(Session, AFailedWriteToStandardOutputRaises) {
  write_file("print.zol", "Zol []\nprint \"hi\"\nquit/return 7\n");
  write_file("prin.zol", "Zol []\nprin \"hi\"\n");
  write_file("probe.zol", "Zol []\nprobe 1\n");
  write_file("stdout.zol", "Zol []\nwrite-stdout \"hi\"\n");
  write_file("caught.zol", "Zol []\ne: try [print \"hi\"]\nwrite %caught.txt e/arg2\nquit/return 3\n");
  write_file("notice.zol", "Zol []\nchecksum/with \"abc\" 'hash 16\n");
  write_file("stdin.txt", "print 1\n");
  const std::string FULL =
      "*** Access Error: cannot write: \"standard output\" reason: \"No space left on device\"\n"
      "*** Where: ";
  struct Case { std::string args, err_starts; int status; };
  const Case cases[] = {
      {"print.zol", FULL + "print\n*** Near : print \"hi\" quit/return 7\n", 1},
      {"prin.zol", FULL + "prin\n", 1},
      {"probe.zol", FULL + "print\n", 1},
      {"stdout.zol", FULL + "write-stdout\n", 1},
      {"caught.zol", "", 3},
      {"notice.zol", "*** Output Error: cannot write to standard output: No space left on device\n", 1},
      {"", FULL + "print\n", 1},   // a command's print
  };
  for (const Case& c : cases) {
    // Standard error comes through the pipe, standard output goes to a full disk.
    Transcript t = run_zol_command("cd " + folder_.string() + " && XDG_CACHE_HOME=" +
                                   (folder_ / "cache").string() + " " + ZOL_BINARY + " " + c.args +
                                   " < stdin.txt 2>&1 >/dev/full");
    EXPECT_EQ(t.out.substr(0, c.err_starts.size()), c.err_starts) << c.args << "\n" << t.out;
    if (c.err_starts.empty()) {
      EXPECT_EQ(t.out, "") << c.args;
    }
    EXPECT_EQ(t.status, c.status) << c.args;
  }
  EXPECT_EQ(read_file("caught.txt"), "No space left on device");
}

// A writer whose pipe's reader has gone: with SIGPIPE at its default the signal
// ends it silently, as any writer; where a parent left SIGPIPE ignored the write
// raises instead, so that the writer ends (status 1, the report on standard
// error, nothing on the closed pipe) rather than printing for ever. The script
// and the console alike.
TEST_F(Session, AWriterWhosePipeClosedEnds) {
  write_file("yes.zol", "Zol []\nforever [print \"y\"]\n");
  write_file("forever.txt", "forever [print \"y\"]\n");
  struct Case { std::string args, input, trap; int status; std::string err_starts; };
  const std::string BROKEN =
      "*** Access Error: cannot write: \"standard output\" reason: \"Broken pipe\"\n*** Where: print\n";
  const Case cases[] = {
      {"yes.zol", "/dev/null", "", 128 + SIGPIPE, ""},
      {"yes.zol", "/dev/null", "trap '' PIPE; ", 1, BROKEN},
      {"", "forever.txt", "", 128 + SIGPIPE, ""},
      {"", "forever.txt", "trap '' PIPE; ", 1, BROKEN},
  };
  // The shell that runs zol must find SIGPIPE at its default, whatever the tests'
  // own process does with it.
  struct sigaction previous{}, fresh{};
  fresh.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &fresh, &previous);
  for (const Case& c : cases) {
    // A writer that never ends is stopped by timeout (status 124), a failure.
    Transcript t = run_zol_command(
        "cd " + folder_.string() + " && " + c.trap + "{ XDG_CACHE_HOME=" + (folder_ / "cache").string() +
        " timeout 60 " + ZOL_BINARY + " " + c.args + " < " + c.input +
        " 2>err.txt; echo $? >status.txt; } | head -1");
    EXPECT_EQ(t.out.substr(0, 2), "y\n") << c.trap << c.args;
    EXPECT_EQ(read_file("status.txt"), std::to_string(c.status) + "\n") << c.trap << c.args;
    std::string err = read_file("err.txt");
    EXPECT_EQ(err.substr(0, c.err_starts.size()), c.err_starts) << c.trap << c.args << "\n" << err;
    if (c.err_starts.empty()) {
      EXPECT_EQ(err, "") << c.trap << c.args;
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(Session, TheConfigurationKeepsHistoryAndOtherEntries) {
  // The first quit writes the header and both entries.
  Transcript t = run("", "q\n");
  std::ifstream in(config());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "Zol [\n\tPurpose: \"Zol Console Configuration File\"\n]\n\n"
                  "buffer-lines: 10000 history: []");
  // 101 lines load whole and are saved as 100; other entries stay.
  std::string history;
  for (int i = 0; i < 101; i++) history += " \"" + std::to_string(i) + "\"";
  write_file("cache/zol/Zol-Console/console-cfg.zol",
             "Zol [Purpose: \"x\"]\nextra: 5 history: [" + history + "]\n");
  t = run("", "print length? system/console/history\nq\n");
  EXPECT_EQ(t.out, "101\n");
  t = run("", "print length? system/console/history\nprint last system/console/history\n");
  EXPECT_EQ(t.out, "100\n99\n");
  std::ifstream again(config());
  text.assign(std::istreambuf_iterator<char>(again), {});
  EXPECT_NE(text.find("extra: 5"), std::string::npos) << text;
  // A header alone, or a history that is no block, gives the defaults.
  for (const std::string& file : {"Zol []\n", "Zol [] history: 5\n"}) {
    write_file("cache/zol/Zol-Console/console-cfg.zol", file);
    t = run_apart("", "probe system/console/history\n");
    EXPECT_EQ(t.out, "[]\n== []\n") << file;
    EXPECT_EQ(t.err, "") << file;
    EXPECT_EQ(t.status, 0) << file;
  }
}

// Bytes that are not UTF-8 in the configuration (another program's, a hand's) are
// kept as U+DC80-U+DCFF and NULs as NULs, so every entry loads, and quit saves
// them as escapes that load back.
TEST_F(Session, TheHistoryKeepsBytesThatAreNotUtf8) {
  const std::string raw = std::string("Zol [Purpose: \"x\"]\nhistory: [\"caf\xE9\" \"\xFF\" {a\x80} \"nul") +
                          '\0' + "x\" \"ok\"]\n";
  const std::string kept =
      "[\"caf^(DCE9)\" \"^(DCFF)\" \"a^(DC80)\" \"nul^@x\" \"ok\"]\n";
  write_file("cache/zol/Zol-Console/console-cfg.zol", raw);
  Transcript t = run_apart("", "probe system/console/history\nq\n");
  EXPECT_EQ(t.out, kept + "== " + kept) << t.err;
  EXPECT_EQ(t.err, "");
  EXPECT_NE(read_file("cache/zol/Zol-Console/console-cfg.zol")
                .find("history: [\"caf^(DCE9)\" \"^(DCFF)\" \"a^(DC80)\" \"nul^@x\" \"ok\"]"),
            std::string::npos);
  t = run_apart("", "probe system/console/history\n");
  EXPECT_EQ(t.out, kept + "== " + kept);
}

// A file that does not load as a configuration (no header, a syntax error) is
// never written over: it is renamed to the first free ".broken" name, standard
// error says so, and quit writes a new file.
TEST_F(Session, AConfigurationThatDoesNotLoadIsKeptAside) {
  const std::string path = "cache/zol/Zol-Console/console-cfg.zol";
  const std::string files[] = {"Zol [] history: [\"one\"\n", "history: [\"two\"]\n",
                               "Zol [] history: [\"three\" }\n"};
  const std::string asides[] = {".broken", ".broken-2", ".broken-3"};
  for (size_t i = 0; i < 3; i++) {
    write_file(path, files[i]);
    Transcript t = run_apart("", "probe system/console/history\nq\n");
    EXPECT_EQ(t.out, "[]\n== []\n") << files[i];
    EXPECT_EQ(t.err, "*** Console: %" + config().string() + " does not load; it is kept as %" +
                         config().string() + asides[i] + "\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(read_file(path + asides[i]), files[i]);
    EXPECT_NE(read_file(path).find("history: []"), std::string::npos) << read_file(path);
  }
}

std::string mode_of(const std::filesystem::path& path) {
  auto p = std::filesystem::symlink_status(path).permissions();
  char text[8];
  std::snprintf(text, sizeof text, "%o", unsigned(p) & 0777);
  return text;
}

// The configuration holds what was typed: the folders the console makes and the
// file it writes are its owner's alone. The file is written whole: where the new
// one cannot be written (past the file-size limit), the old one stays as it was,
// nothing else is left in its folder, the failure is reported on standard error
// (never in what a script or the console wrote to standard output) and, with no
// one at a terminal to answer it, the program ends with the status it had. A file
// that is a link is written where the link leads.
TEST_F(Session, TheConfigurationIsWrittenWholeAndPrivate) {
  run("", "q\n");
  EXPECT_EQ(mode_of(folder_ / "cache"), "700");
  EXPECT_EQ(mode_of(folder_ / "cache" / "zol"), "700");
  EXPECT_EQ(mode_of(config().parent_path()), "700");
  EXPECT_EQ(mode_of(config()), "600");

  std::string history;
  for (int i = 0; i < 60; i++) history += " \"line " + std::to_string(i) + " of the history\"";
  const std::string old = "Zol [Purpose: \"x\"]\nhistory: [" + history + "]\n";
  const std::string REPORT = "*** Access Error: cannot write: %" + config().string();
  write_file("quits.zol", "Zol []\nprint 1\nquit/return 3\n");
  struct Case { std::string args, input; int status; std::string out; };
  const Case cases[] = {
      {"", "q\n", 0, ""},                          // quit from redirected input
      {"", "print 1\n", 0, "1\n"},            // the end of redirected input
      {"", "quit/return 5\n", 5, ""},
      {"quits.zol", "", 3, "1\n"},                     // a script's own quit
      {"--catch /no/such/x.zol", "q\n", 1, ""},        // the status a failed start gave
  };
  for (const Case& c : cases) {
    write_file("cache/zol/Zol-Console/console-cfg.zol", old);
    std::filesystem::permissions(config(), std::filesystem::perms(0644));
    Transcript t = run_apart(c.args, c.input, "ulimit -f 1");
    EXPECT_NE(t.err.find(REPORT), std::string::npos) << c.args << t.err;
    EXPECT_EQ(t.out, c.out) << c.args << c.input;
    EXPECT_EQ(t.status, c.status) << c.args << c.input;
    EXPECT_EQ(read_file("cache/zol/Zol-Console/console-cfg.zol"), old) << c.args << c.input;
    EXPECT_EQ(mode_of(config()), "644");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config().parent_path()), {}), 1)
        << "no temporary copy is left";
  }

  // A relative link, followed from its own folder.
  write_file("dotfiles/console.zol", old);
  std::filesystem::remove(config());
  std::filesystem::create_symlink("../../../dotfiles/console.zol", config());
  Transcript t = run("", "print length? system/console/history\nq\n");
  EXPECT_EQ(t.out, "60\n");
  EXPECT_TRUE(std::filesystem::is_symlink(config()));
  std::string saved = read_file("dotfiles/console.zol");
  EXPECT_TRUE(saved.starts_with("Zol [\n\tPurpose: \"Zol Console Configuration File\"\n]\n\n"
                                "history: [\"line 0 of"))
      << saved;
  EXPECT_EQ(mode_of(folder_ / "dotfiles" / "console.zol"), "600");
}

TEST_F(Session, ACacheFolderThatCannotBeMadeStopsNothing) {
  // A file where the cache folder should be: no folder can be made under it, not
  // even by root. Start-up goes on with the defaults and quit still quits.
  write_file("cache", "not a folder");
  Transcript t = run_apart("", "1 + 2\nq\n");
  EXPECT_EQ(t.out, "== 3\n");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_FALSE(std::filesystem::exists(config()));
}


TEST_F(Session, ShellCommandsListAndChangeFolders) {
  // At 80 columns `ll` gives names 66 wide: 65 characters print whole, 66 are cut
  // to 62 and "...". `ls` gives 3 columns of 18 at 80 and of 19 at 79.
  std::string fits(65, 'f'), cut(66, 'g');
  for (const std::string& name : {fits, cut, std::string("a"), std::string("b")})
    write_file("list/" + name, "");
  std::filesystem::create_directories(folder_ / "list" / "empty");
  auto row = [](std::initializer_list<std::pair<std::string, size_t>> cells) {
    std::string r;
    for (const auto& [name, width] : cells) r += "\t" + name + std::string(width - name.size(), ' ') + " ";
    return r + "\n";
  };
  std::string cut18 = std::string(66, 'g').substr(0, 14) + "...";
  std::string cut19 = std::string(66, 'g').substr(0, 15) + "...";
  std::string fit18 = fits.substr(0, 14) + "...", fit19 = fits.substr(0, 15) + "...";
  struct Case { std::string input; std::string out; };
  const Case cases[] = {
      {"cd list\nll\n", "== %" + folder_.string() + "/list/\n" + row({{"a", 66}}) + row({{"b", 66}}) +
                        row({{"empty/", 66}}) + row({{fits, 66}}) +
                        row({{cut.substr(0, 62) + "...", 66}})},
      {"system/console/size: 80x50 ls list\n",
       row({{"a", 18}, {"b", 18}, {"empty/", 18}}) + row({{fit18, 18}, {cut18, 18}})},
      {"system/console/size: 79x50 ls list\n",
       row({{"a", 19}, {"b", 19}, {"empty/", 19}}) + row({{fit19, 19}, {cut19, 19}})},
      // Two columns of 67 / 2 - 2 = 31; at ten columns the width stays at least 5.
      {"list-dir/col %list/ 2\n", row({{"a", 31}, {"b", 31}}) +
                                     row({{"empty/", 31}, {fits.substr(0, 27) + "...", 31}}) +
                                     row({{cut.substr(0, 27) + "...", 31}})},
      {"list-dir/col %list/ 10\n",
       row({{"a", 5}, {"b", 5}, {"e...", 5}, {"f...", 5}, {"g...", 5}})},
      {"ls list/empty\n", ""},
      {"list-dir 1\n", "*** Script Error: list-dir does not allow integer! for its dir argument\n"},
      {"cd list/empty\npwd\ncd %..\ncd ..\npwd\n",
       "== %" + folder_.string() + "/list/empty/\n%" + folder_.string() + "/list/empty/\n== %" +
           folder_.string() + "/list/\n== %" + folder_.string() + "/\n%" + folder_.string() + "/\n"},
      {"expand [#do [x: 1] #if x = 1 [a]]\n", "[a]\n== [a]\n"},
      {"print first spec-of :pwd\n", "Displays the active directory path\u00a0(Print Working Dir)\n"},
      {"print first spec-of :halt\n", "Stops evaluation and returns to the input prompt\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run("", c.input);
    std::string out = t.out;
    if (c.input == "list-dir 1\n") out = out.substr(0, out.find('\n') + 1);
    EXPECT_EQ(out, c.out) << c.input;
  }
}


TEST_F(Session, FileNamesThatAreNotUtf8ListOpenAndRoundTrip) {
  const std::string bad = "lat\xE9n";   // Latin-1, as an older system wrote it
  write_file("dir/" + bad + ".txt", "x");
  write_file("dir/ok.txt", "y");
  // Every entry is listed; the name read from the listing reaches the same file
  // through read, exists?, size?, call's command line, a new folder, rename,
  // change-dir and delete. Only ASCII is printed: the names are checked on disk.
  write_file("names.zol",
             "Zol []\n"
             "files: read %dir/  print length? files\n"
             "f: first files  path: rejoin [%dir/ f]\n"
             "print [read path exists? path size? path]\n"
             "call/wait/output rejoin [\"cat \" to-local-file path] out: \"\"  print out\n"
             "d: rejoin [%dir/ copy/part f 4 %/]  make-dir d\n"
             "rename path rejoin [d %moved.txt]\n"
             "change-dir d  print read %moved.txt\n"
             "print equal? last split-path what-dir last split-path d\n"
             "ls %./\n"
             "delete %moved.txt\n"
             "print length? read %../\n");
  Transcript t = run("names.zol", "");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(t.out, "2\nx true 1\nx\nx\ntrue\n\tmoved.txt" + std::string(18 - 9, ' ') + " \n2\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "dir" / "lat\xE9"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "dir" / (bad + ".txt")));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "dir" / "lat\xE9" / "moved.txt"));
}


TEST_F(Session, CompletionOffersFilesPathsAndWords) {
  write_file("comp/alpha.txt", "");
  write_file("comp/alps/x", "");
  write_file("comp/beta", "");
  std::filesystem::create_directories(folder_ / "comp" / "locked");
  // Each case: the line, the cursor (-1 for its end), console?; what is printed is
  // the mold of the answer, with the line shown whole and the cursor as an index.
  write_file("complete.zol", R"(Zol []
f: func [x /alpha /beta /local z] [x]
o: context [abc: 1 abd: 2 xyz: 3]
show: func [line pos console? /local r] [
    r: zol-complete-input either pos < 0 [tail line] [skip line pos] console?
    if all [console? not empty? r] [r/1: reduce [head r/1 index? r/1]]
    print mold r
]
cd comp
foreach [line pos console?] reduce [
    "f/al" -1 true   "f/al" -1 false   "f/" -1 false   "o/ab" -1 true   "o/x" -1 true
    "x: o/xy 2" 7 true   "[o/x" -1 true   "%al" -1 true   "%al" -1 false   "%b" -1 true
    "%nothing/x" -1 true   "%" -1 true   "print" -1 true
    "%../comp/al" -1 true   "read %alps/" -1 true
] [show line pos console?]
; Words follow the global context's order, so they are compared sorted.
r: zol-complete-input tail "x:prin" false
print mold sort next r
r: zol-complete-input tail "pri" false
print [r/1 to logic! find r "print" to logic! find r "prin" to logic! find r "f"]
r: zol-complete-input tail "prin" true
print mold reduce [head r/1 index? r/1 next r]
)");
  Transcript t = run("complete.zol", "");
  EXPECT_EQ(t.out,
            "[[\"f/alpha\" 8]]\n"
            "[path \"f/alpha\"]\n"
            "[path \"alpha\" \"beta\"]\n"
            "[[\"o/ab\" 5] \"abc\" \"abd\"]\n"
            "[[\"o/xyz\" 6]]\n"
            "[[\"x: o/xyz 2\" 9]]\n"
            "[[\"[o/xyz\" 7]]\n"
            "[[\"%alp\" 5] %alpha.txt %alps/]\n"
            "[file %alpha.txt %alps/]\n"
            "[[\"%beta\" 6]]\n"
            "[]\n[]\n[]\n"
            // Names in a folder below the current one, or beside it.
            "[[\"%../comp/alp\" 13] %alpha.txt %alps/]\n"
            "[[\"read %alps/x\" 13]]\n"
            "[\"prin\" \"print\"]\n"
            "word true true false\n"
            "[\"prin\" 5 [\"prin\" \"print\"]]\n");
  EXPECT_EQ(t.status, 0);
}

TEST_F(Session, CompletionInAFolderThatCannotBeReadOffersNothing) {
  std::filesystem::create_directories(folder_ / "shut");
  std::filesystem::permissions(folder_ / "shut", std::filesystem::perms::none);
  write_file("complete.zol", "Zol []\nprint mold zol-complete-input tail \"%shut/a\" true\n");
  Transcript t = run("complete.zol", "");
  std::filesystem::permissions(folder_ / "shut", std::filesystem::perms::owner_all);
  EXPECT_EQ(t.out, "[]\n");
  EXPECT_EQ(t.status, 0);
}

// Names and arguments are bytes: ones that are not UTF-8 keep those bytes (as
// U+DC80-U+DCFF) from the command line to the script, and go back out as the same
// bytes in output and in files written as text. (sh's printf makes the bytes.)
TEST_F(Session, ArgumentsAndNamesThatAreNotUtf8RunAndGoBackOutAsTheirBytes) {
  const std::string script =
      "Zol []\nprint first system/options/args\nprint system/script/args\n"
      "write %arg.txt first system/options/args\n";
  write_file("s.zol", script);
  write_file("s\xFF.zol", script);
  struct Case { std::string args, out; };
  const Case cases[] = {
      {"s.zol \"$(printf 'a\\377b')\"", "a\xFF" "b\na\xFF" "b\n"},
      {"\"$(printf 's\\377.zol')\" \"$(printf '\\351t\\351')\"", "\xE9t\xE9\n\xE9t\xE9\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run(c.args, "");
    EXPECT_EQ(t.out, c.out) << c.args;
    EXPECT_EQ(t.status, 0) << c.args;
    EXPECT_EQ(read_file("arg.txt"), c.out.substr(0, c.out.find('\n'))) << c.args;
  }
  // A name listed from a folder and printed is the name on disk.
  write_file("dir/lat\xE9n.txt", "");
  write_file("list.zol", "Zol []\nprint first read %dir/\n");
  EXPECT_EQ(run("list.zol", "").out, "lat\xE9n.txt\n");
}

// A variable that is not UTF-8 reads the same through get-env and list-env, and
// one set from an argument that is not UTF-8 reads back equal; both go back out as
// their bytes.
TEST_F(Session, VariablesThatAreNotUtf8RoundTrip) {
  write_file("env.zol",
             "Zol []\n"
             "v: get-env \"ZOL_RAW\"\n"
             "print [length? v to integer! second v strict-equal? v select list-env \"ZOL_RAW\"]\n"
             "a: first system/options/args\n"
             "set-env \"ZOL_ARG\" a\n"
             "print [strict-equal? a get-env \"ZOL_ARG\" strict-equal? a select list-env \"ZOL_ARG\"]\n"
             "print v\n");
  Transcript t = run("env.zol \"$(printf '\\351t\\351')\"", "",
                     "export ZOL_RAW=\"$(printf 'a\\377b')\"");
  EXPECT_EQ(t.out, "3 56575 true\ntrue true\na\xFF" "b\n");
  EXPECT_EQ(t.status, 0);
}

// A name that would retitle the terminal (ESC ] 0 ; ... BEL) is shown escaped.
TEST_F(Session, AListingShowsNoControlCharacterOfANameRaw) {
  write_file("dir/t\x1B]0;pwned\x07.txt", "");
  Transcript t = run("", "read %dir/\n");
  EXPECT_EQ(t.out, "== [%\"t^[]0;pwned^G.txt\"]\n");
}

// The lines of a transcript that start with `head`.
int lines_starting(const std::string& out, const std::string& head) {
  int n = 0;
  for (size_t at = 0; at < out.size();) {
    size_t lf = out.find('\n', at);
    if (out.compare(at, head.size(), head) == 0) n++;
    at = lf == std::string::npos ? out.size() : lf + 1;
  }
  return n;
}

const std::string PROBE = "zol-removed-folder-probe.txt";

// Started in a folder already removed, the console has no current folder: each
// command that needs it reports why, none answers the root or a path in it, and
// a relative write fails rather than land anywhere.
TEST_F(Session, AConsoleStartedInARemovedFolderNeverGuessesOne) {
  Transcript t = run("",
                     "what-dir\nclean-path %" + PROBE + "\npwd\nls\ncd %sub\n"
                     "write %" + PROBE + " {x}\n"
                     "cd %" + folder_.string() + "\npwd\n",
                     "mkdir gone && cd gone && rmdir ../gone");
  std::string out = t.out;
  EXPECT_EQ(lines_starting(out, "*** Access Error: cannot open: \"current folder\" reason: \"No "
                                "such file or directory\""), 5) << out;
  EXPECT_EQ(lines_starting(out, "*** Access Error: cannot open: %" + PROBE), 1) << out;
  EXPECT_EQ(lines_starting(out, "== %/\n"), 0) << out;
  EXPECT_EQ(lines_starting(out, "%/\n"), 0) << out;
  EXPECT_EQ(out.find("%/" + PROBE), std::string::npos) << out;
  EXPECT_NE(out.find("\n%" + folder_.string() + "/\n"), std::string::npos) << out;
  EXPECT_EQ(t.status, 1);   // commands failed
  EXPECT_FALSE(std::filesystem::exists("/" + PROBE));
}

// Under a script, the folder change-dir went into stays the current one after
// another process removes it: paths relative to it name it, and a write there fails.
TEST_F(Session, AScriptsFolderRemovedUnderItStaysTheOneItNames) {
  write_file("s.zol",
             "Zol []\n"
             "change-dir make-dir %d/\n"
             "call/wait \"rmdir ../d\"\n"
             "print exists? what-dir\n"
             "print mold what-dir\n"
             "print mold clean-path %" + PROBE + "\n"
             "e: try [write %" + PROBE + " {x}] print [e/id mold e/arg1]\n"
             "e: try [write clean-path %" + PROBE + " {x}] print e/id\n"
             "change-dir %..\n"
             "print mold what-dir\n");
  Transcript t = run("s.zol", "");
  std::string d = folder_.string() + "/d/";
  EXPECT_EQ(t.out, "false\n%" + d + "\n%" + d + PROBE + "\ncannot-open %" + PROBE +
                       "\ncannot-open\n%" + folder_.string() + "/\n");
  EXPECT_EQ(t.status, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / PROBE));
  EXPECT_FALSE(std::filesystem::exists("/" + PROBE));
}

// Shell code before two runs of zol that must overlap in time: under the
// collector's stress mode each would take minutes, one after the other, and show
// nothing of what the files do between processes.
const std::string CONCURRENT = "export XDG_CACHE_HOME=cache && unset ZOL_GC_STRESS && ";

// Every write/append opens the file to append, so two processes appending at once
// keep every line: none is written over by the other.
TEST_F(Session, TwoProcessesAppendingKeepEveryLine) {
  write_file("append.zol",
             "Zol []\nline: append/dup copy first system/options/args \"-\" 30\n"
             "loop 5000 [write/append %log.txt append copy line newline]\n");
  Transcript t = run_zol_command("cd " + folder_.string() + " && " + CONCURRENT + "(" +
                                 ZOL_BINARY + " append.zol a & " + ZOL_BINARY +
                                 " append.zol b & wait)");
  EXPECT_EQ(t.status, 0);
  std::string log = read_file("log.txt");
  std::string a = "a" + std::string(30, '-') + "\n", b = "b" + std::string(30, '-') + "\n";
  size_t as = 0, bs = 0;
  for (size_t at = 0; at < log.size(); at += a.size()) {
    std::string line = log.substr(at, a.size());
    as += line == a;
    bs += line == b;
  }
  EXPECT_EQ(log.size(), 10000 * a.size());
  EXPECT_EQ(as, 5000u);
  EXPECT_EQ(bs, 5000u);
}

// Past the file-size limit a write fails with EFBIG instead of a SIGXFSZ that ends
// the process: the script catches the error and goes on. The download cache,
// whose new entry cannot be written, still answers what it downloaded (read,
// loaded or run) and keeps its old entry whole, with nothing left of the cut
// copy. (dash's ulimit -f counts 512-byte blocks.)
TEST_F(Session, AWritePastTheFileSizeLimitRaisesAndTheScriptGoesOn) {
  write_file("limit.zol",
             "Zol []\n"
             "e: try [write %big.txt append/dup copy \"\" \"x\" 4000]\n"
             "print [e/id e/arg2 size? %big.txt]\n"
             "system/options/thru-cache: none system/options/cache: %root/\n"
             "url: http://example.com/a\n"
             "write path-thru url \"old entry\"\n"
             "real-read: :read\n"
             "body: rejoin [\"Zol [] length? [\" append/dup copy \"\" \"x \" 2000 \"]\"]\n"
             "read: func [source /info /binary] [reduce [200 make map! [] to binary! body]]\n"
             "print length? read-thru/update url\n"
             "print length? read-thru/update/binary url\n"
             "print [length? load-thru/update url do-thru/update url]\n"
             "read: :real-read\n"
             "print read-thru url\n"
             "print read %root/cache/3E/\n"
             "e: try [call/wait/output \"head -c 4000 /dev/zero\" %out.bin]\n"
             "print [e size? %out.bin]\n");
  Transcript t = run("limit.zol", "", "ulimit -f 1");
  EXPECT_EQ(t.out, "cannot-write File too large 512\n"
                   "4017\n4017\n4 2000\n"
                   "old entry\n"
                   "3E27A17E84F5F8486FBC14488E12E6FF\n"
                   "153 512\n");
  EXPECT_EQ(t.status, 0);
}

// While one process renews a cache entry over and over, another reading it
// always finds a whole copy, old or new.
TEST_F(Session, ReadersOfTheDownloadCacheNeverMeetACutEntry) {
  const int SIZE = 60000;
  const std::string entry = "thru/3E/3E27A17E84F5F8486FBC14488E12E6FF";
  write_file(entry, std::string(SIZE, 'o'));
  const std::string setup = "Zol []\nsystem/options/thru-cache: %thru/\nurl: http://example.com/a\n";
  write_file("renew.zol", setup +
                              "body: append/dup copy #{} #{6E} " + std::to_string(SIZE) + "\n"
                              "read: func [source /info /binary] [reduce [200 none body]]\n"
                              "loop 100 [read-thru/update url]\n");
  write_file("check.zol", setup +
                              "cut: 0 loop 100 [\n"
                              "    if " + std::to_string(SIZE) + " <> length? read-thru/binary url [cut: cut + 1]\n"
                              "]\nprint cut\n");
  Transcript t = run_zol_command("cd " + folder_.string() + " && " + CONCURRENT + "(" +
                                 ZOL_BINARY + " renew.zol & " + ZOL_BINARY + " check.zol; wait)");
  EXPECT_EQ(t.out, "0\n");
  EXPECT_EQ(read_file(entry), std::string(SIZE, 'n'));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "thru" / "3E"), {}), 1)
      << "no temporary copy is left";
}

// Ctrl+C during a waiting call in a script stops the child, even one that ignores
// SIGINT (after a grace it is killed), and then ends zol as SIGINT does.
TEST_F(Session, CtrlCDuringAWaitingCallEndsTheChildAndTheScript) {
  write_file("wait.zol",
             "Zol []\n"
             "call/wait {sh -c 'trap \"\" INT; echo $$ > child.pid; exec sleep 30'}\n"
             "print \"not reached\"\n");
  pid_t zol = fork();
  if (zol == 0) {
    if (chdir(folder_.c_str()) != 0) _exit(126);
    signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(ZOL_BINARY, ZOL_BINARY, "wait.zol", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(zol, 0);
  std::string child_text;
  for (int i = 0; i < 1000 && child_text.find('\n') == std::string::npos; i++) {
    usleep(10000);
    child_text = read_file("child.pid");
  }
  pid_t child = pid_t(std::atoi(child_text.c_str()));
  ASSERT_GT(child, 0) << "the child never started";
  kill(zol, SIGINT);
  int status = 0;
  waitpid(zol, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  bool child_gone = kill(child, 0) != 0;
  if (!child_gone) kill(child, SIGKILL);
  EXPECT_TRUE(child_gone) << "the child outlived the script";
}

}  // namespace
}  // namespace zol
