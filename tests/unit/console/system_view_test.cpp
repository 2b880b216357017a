// What the real zol binary makes of the system around it when that is unusual: a
// current folder that has been removed (at the console's start, or under a
// running script), file names holding control characters shown at the console,
// and environment variables that are not UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support.h"

namespace zol {
namespace {

class SystemView : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zol-view-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write_file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  // Runs zol from the shell in `where` (a folder below ours, made first, which
  // `removed` then takes away) with `args` and stdin.txt as its input.
  test::ChildResult run(const std::string& where, bool removed, const std::string& args,
                        const std::string& input) {
    write_file("stdin.txt", input);
    std::string dir = (folder_ / where).string();
    std::filesystem::create_directories(dir);
    std::string command = "cd " + dir + (removed ? " && rmdir " + dir : "") +
                          " && XDG_CACHE_HOME=" + (folder_ / "cache").string() + " " +
                          ZOL_BINARY + " " + args + " < " + (folder_ / "stdin.txt").string() +
                          " 2>&1";
    return test::run_command(command);
  }
  std::filesystem::path folder_;
};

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
TEST_F(SystemView, AConsoleStartedInARemovedFolderNeverGuessesOne) {
  test::ChildResult t = run("gone", true, "",
                            "what-dir\nclean-path %" + PROBE + "\npwd\nls\ncd %sub\n"
                            "write %" + PROBE + " {x}\n"
                            "cd %" + folder_.string() + "\npwd\n");
  std::string out = test::without_banner(t.out);
  EXPECT_EQ(lines_starting(out, "*** Access Error: cannot open: \"current folder: No such file "
                                "or directory\""), 5) << out;
  EXPECT_EQ(lines_starting(out, "*** Access Error: cannot open: %" + PROBE), 1) << out;
  EXPECT_EQ(lines_starting(out, "== %/\n"), 0) << out;
  EXPECT_EQ(lines_starting(out, "%/\n"), 0) << out;
  EXPECT_EQ(out.find("%/" + PROBE), std::string::npos) << out;
  EXPECT_NE(out.find("\n%" + folder_.string() + "/\n"), std::string::npos) << out;
  EXPECT_EQ(t.status, 0);
  EXPECT_FALSE(std::filesystem::exists("/" + PROBE));
}

// Under a script, the folder change-dir went into stays the current one after
// another process removes it: paths relative to it name it, and a write there fails.
TEST_F(SystemView, AScriptsFolderRemovedUnderItStaysTheOneItNames) {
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
  test::ChildResult t = run("", false, "s.zol", "");
  std::string d = folder_.string() + "/d/";
  EXPECT_EQ(t.out, "false\n%" + d + "\n%" + d + PROBE + "\ncannot-open %" + PROBE +
                       "\ncannot-open\n%" + folder_.string() + "/\n");
  EXPECT_EQ(t.status, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / PROBE));
  EXPECT_FALSE(std::filesystem::exists("/" + PROBE));
}

// A name that would retitle the terminal (ESC ] 0 ; ... BEL) is shown escaped.
TEST_F(SystemView, AListingShowsNoControlCharacterRaw) {
  write_file("dir/t\x1B]0;pwned\x07.txt", "");
  test::ChildResult t = run("", false, "", "read %dir/\n");
  EXPECT_EQ(test::without_banner(t.out), "== [%\"t^[]0;pwned^G.txt\"]\n");
}

// A variable that is not UTF-8 reads the same through get-env and list-env, and
// one set from an argument that is not UTF-8 reads back equal; both go back out as
// their bytes.
TEST_F(SystemView, VariablesThatAreNotUtf8RoundTrip) {
  write_file("env.zol",
             "Zol []\n"
             "v: get-env \"ZOL_RAW\"\n"
             "print [length? v to integer! second v strict-equal? v select list-env \"ZOL_RAW\"]\n"
             "a: first system/options/args\n"
             "set-env \"ZOL_ARG\" a\n"
             "print [strict-equal? a get-env \"ZOL_ARG\" strict-equal? a select list-env \"ZOL_ARG\"]\n"
             "print v\n");
  test::ChildResult t =
      test::run_command("cd " + folder_.string() + " && ZOL_RAW=\"$(printf 'a\\377b')\" " +
                        ZOL_BINARY + " env.zol \"$(printf '\\351t\\351')\" 2>&1");
  EXPECT_EQ(t.out, "3 56575 true\ntrue true\na\xFF" "b\n");
  EXPECT_EQ(t.status, 0);
}

}  // namespace
}  // namespace zol
