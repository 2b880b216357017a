// zol_sweep: every native, action, op, routine and library function called with
// values of every datatype, so that no argument ends the process.
//
// sweep.zol plans the calls (the sample values, the calls each function gets) and
// exceptions.zol lists the words it skips, with why, and the global words each
// library function exists to set. This program starts the runtime once, plans,
// and forks children that each make a range of the calls: a child writes the
// number of the call it is in to memory it shares with the parent, so that when a
// call ends the child (a fault, a fatal runtime error, a sanitizer's report, an
// exit) or makes no progress for a while, the parent names that call and starts a
// new child after it. Around each call of a library function (a function! or a
// routine!) the child compares the global words' values with a copy taken before
// the call: a library call must not change the caller's globals.
//
// Usage: zol_sweep [--jobs N] [--hang SECONDS] [--limit SECONDS] [--calls FROM TO]
//                  [--only WORD ...]
// --only sweeps the named words alone and --calls makes calls FROM to TO - 1 of
// the plan (together: to repeat a failure, which names the first call of its
// child, as a call may fail for what an earlier one did). Exits with status 1 when
// any call failed, after naming every one.
//
// The sweep ends on its own, whatever the calls do: a call that makes no progress
// for --hang seconds is a failure, and when the whole sweep has run --limit
// seconds it names the calls still running and stops, so a test runner's timeout
// never cuts it off unexplained. Every line it prints is flushed at once, and
// every minute it prints how far it is.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "boot/runtime.h"
#include "interpreter/interpreter.h"
#include "interpreter/lexer/load.h"
#include "platform/platform.h"
#include "runtime/core/context.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/string/string.h"

namespace zol::sweep {
namespace {

struct Options {
  int jobs = 2;
  int hang_seconds = 60;
  int limit_seconds = 900;
  std::vector<std::string> only;
  int64_t from = 0, to = -1;   // the calls made; -1: to the last
};
Options options;

// --- running Zol from C++ ---------------------------------------------------------------

// Evaluates a source text under a try, a catch and a guard that takes any other
// exit; answers its value, or none when anything left it.
Cell eval(const std::string& text) {
  Cell* saved_top = stack::top;
  Cell* saved_arguments = stack::arguments;
  stack::Frame* saved_frame = stack::frame_top;
  Cell code;
  lexer::load_utf8(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &code);
  Cell result{T_NONE, 0, 0, 0};
  exits::guard(
      0xFFFFFFFFu,
      [&] {
        stack::try_run([&] { stack::catch_run([&] { result = interpreter::do_block(&code); }); });
      },
      [&](uint32_t) {
        stack::frame_top = saved_frame;
        stack::arguments = saved_arguments;
        stack::top = saved_top;
      });
  return result;
}

std::string text_of(const Cell& value) {
  return value.is(T_STRING) ? string::to_utf8(&value) : std::string();
}

int64_t integer_of(const Cell& value) { return value.is(T_INTEGER) ? cell::get_int(&value) : -1; }

// --- the global words ----------------------------------------------------------------------

Cell global_values() {
  return Cell{T_BLOCK, 0, context::values_word(context::global), 0};
}

// A copy of every global word's value, taken before a library call. The copy is a
// block, so the collector rewrites its cells as it does the global values'.
Cell snapshot() {
  Cell values = global_values();
  return *block::clone(&values, false, false);
}

bool same_cell(const Cell& a, const Cell& b) {
  constexpr uint32_t NEW_LINE = 1u << 30;
  return ((a.header ^ b.header) & ~NEW_LINE) == 0 && a.w1 == b.w1 && a.w2 == b.w2 &&
         a.w3 == b.w3;
}

// The words whose values differ from the snapshot, as the source of a block; a word
// made since holds no value unless the call set it.
std::string changed_since(const Cell& before) {
  Cell now = global_values();
  int32_t old_count = block::length(&before), count = block::length(&now);
  const Cell* old_values = block::cell_at(&before, 0);
  const Cell* values = block::cell_at(&now, 0);
  std::string words;
  for (int32_t i = 0; i < count; i++) {
    bool same = i < old_count ? same_cell(values[i], old_values[i]) : values[i].is(T_UNSET);
    if (same) continue;
    const Cell* word = context::get_word(context::global, i);
    words += std::string(words.empty() ? "" : " ") + symbol::get_c_string(word_cell::symbol(word));
  }
  return words;
}

// --- progress shared with the parent --------------------------------------------------------

// One slot a running child: the call it is in and when it began it.
struct Progress {
  std::atomic<int64_t> call;
  std::atomic<int64_t> since_ms;
  std::atomic<int> done;
};

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string folder;   // the sweep's temporary folder; each child works in its own below

std::string child_file(int slot, const char* suffix) {
  return folder + "/child" + std::to_string(slot) + suffix;
}

// Makes calls [from, to), reporting each one's number in `progress` and each
// library call that changed a global word to the report file; never returns.
[[noreturn]] void child(int slot, int64_t from, int64_t to, Progress* progress) {
  int out = open(child_file(slot, ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(child_file(slot, ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Without its own files a child would write into the runner's pipe, and a
  // program a call leaves running would hold that pipe open.
  if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(3);
  FILE* report = std::fopen(child_file(slot, ".report").c_str(), "a");
  std::string home = folder + "/home" + std::to_string(slot);
  mkdir(home.c_str(), 0700);
  eval("change-dir to-zol-file \"" + home + "/\" sweep/home: what-dir");
  for (int64_t n = from; n < to; n++) {
    progress->since_ms = now_ms();
    progress->call = n;
    std::string number = std::to_string(n);
    Cell prepared = eval("sweep/prepare " + number);
    if (!prepared.is(T_LOGIC)) {
      std::fprintf(report, "call %s: could not be prepared\n", number.c_str());
      continue;
    }
    bool library = prepared.w1 != 0;
    Cell before = library ? snapshot() : Cell{};
    eval("sweep/run");
    if (!library) continue;
    std::string changed = changed_since(before);
    if (changed.empty()) continue;
    std::string why = text_of(eval("sweep/unexpected " + number + " [" + changed + "] exceptions/sets"));
    if (!why.empty()) std::fprintf(report, "call %s: %s\n", number.c_str(), why.c_str());
    std::fflush(report);
  }
  progress->done = 1;
  _exit(0);
}

// --- the parent: children over ranges of calls ---------------------------------------------

struct Range {
  int64_t from, to;
};

struct Child {
  pid_t pid = 0;
  Range range{0, 0};
};

std::string file_tail(const std::string& path, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  long start = std::max(0L, size - long(bytes));
  std::fseek(f, start, SEEK_SET);
  std::string text(size_t(size - start), '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended the process with status " + std::to_string(WEXITSTATUS(status));
}

class Parent {
 public:
  explicit Parent(int64_t total) {
    int64_t end = options.to < 0 ? total : std::min(total, options.to);
    int64_t chunk = std::max<int64_t>(1000, (end - options.from) / (int64_t(options.jobs) * 8));
    for (int64_t from = options.from; from < end; from += chunk)
      queue_.push_back({from, std::min(end, from + chunk)});
    void* shared = mmap(nullptr, sizeof(Progress) * size_t(options.jobs), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    progress_ = static_cast<Progress*>(shared);
    children_.resize(size_t(options.jobs));
  }

  // Runs every call; answers how many failed.
  int run() {
    int64_t started = now_ms(), next_report = started + 60000;
    while (!queue_.empty() || running() > 0) {
      for (int slot = 0; slot < options.jobs; slot++)
        if (!children_[slot].pid && !queue_.empty()) start(slot);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (int slot = 0; slot < options.jobs; slot++) watch(slot);
      int64_t now = now_ms();
      if (now >= next_report) {
        report_progress(now - started);
        next_report = now + 60000;
      }
      if (now - started > int64_t(options.limit_seconds) * 1000) {
        stop_at_limit();
        break;
      }
    }
    for (int slot = 0; slot < options.jobs; slot++) {
      std::string reports = file_tail(child_file(slot, ".report"), 1 << 20);
      for (size_t at = 0; at < reports.size();) {
        size_t end = reports.find('\n', at);
        failures_.push_back(reports.substr(at, end - at));
        at = end == std::string::npos ? reports.size() : end + 1;
      }
    }
    for (const std::string& f : failures_) std::printf("FAILED %s\n", f.c_str());
    return int(failures_.size());
  }

 private:
  std::deque<Range> queue_;
  std::vector<Child> children_;
  Progress* progress_;
  std::vector<std::string> failures_;

  int running() const {
    return int(std::count_if(children_.begin(), children_.end(), [](const Child& c) { return c.pid != 0; }));
  }

  void start(int slot) {
    Range range = queue_.front();
    queue_.pop_front();
    Progress& p = progress_[slot];
    p.call = -1;
    p.since_ms = now_ms();
    p.done = 0;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) child(slot, range.from, range.to, &p);
    if (pid < 0) {
      // The range is not given up on: it waits for a child that can start.
      std::printf("sweep: could not start a child (%s); trying again\n", std::strerror(errno));
      queue_.push_front(range);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      return;
    }
    children_[slot] = {pid, range};
  }

  void watch(int slot) {
    Child& c = children_[slot];
    if (!c.pid) return;
    Progress& p = progress_[slot];
    int status = 0;
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0 && p.done)) failed(slot, how_it_ended(status));
      c.pid = 0;
      return;
    }
    if (now_ms() - p.since_ms > int64_t(options.hang_seconds) * 1000) {
      end_child(c.pid);
      failed(slot, "made no progress for " + std::to_string(options.hang_seconds) + " s");
      c.pid = 0;
    }
  }

  // Kills a child and reaps it, waiting a few seconds at most: a child the kernel
  // cannot end at once must not stop the sweep.
  static void end_child(pid_t pid) {
    kill(pid, SIGKILL);
    for (int tries = 0; tries < 250; tries++) {
      if (waitpid(pid, nullptr, WNOHANG) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("sweep: child %d did not end when killed\n", int(pid));
  }

  void report_progress(int64_t elapsed_ms) {
    std::string text = "sweep: " + std::to_string(elapsed_ms / 1000) + " s in, " +
                       std::to_string(queue_.size()) + " ranges waiting;";
    for (int slot = 0; slot < options.jobs; slot++) {
      if (!children_[slot].pid) continue;
      const Progress& p = progress_[slot];
      text += " at call " + std::to_string(p.call.load()) + " of " +
              std::to_string(children_[slot].range.from) + ".." + std::to_string(children_[slot].range.to) +
              " (for " + std::to_string((now_ms() - p.since_ms) / 1000) + " s)";
    }
    std::printf("%s\n", text.c_str());
  }

  // The sweep has run its time: the calls in progress are named, as failures.
  void stop_at_limit() {
    report_progress(int64_t(options.limit_seconds) * 1000);
    for (int slot = 0; slot < options.jobs; slot++) {
      if (!children_[slot].pid) continue;
      end_child(children_[slot].pid);
      failed(slot, "was still running when the sweep reached its limit of " +
                       std::to_string(options.limit_seconds) + " s");
      children_[slot].pid = 0;
    }
    failures_.push_back("the sweep stopped at its time limit with " + std::to_string(queue_.size()) +
                        " ranges of calls not made");
    queue_.clear();
  }

  // The call a child was in failed: it is named with what the child wrote last,
  // and the rest of its range goes to a new child.
  void failed(int slot, const std::string& how) {
    const Child& c = children_[slot];
    int64_t call = progress_[slot].call;
    if (call < 0) call = c.range.from;
    std::string what = "call " + std::to_string(call) + ": " +
                       text_of(eval("sweep/describe " + std::to_string(call))) + " " + how +
                       " (in a child that began at call " + std::to_string(c.range.from) + ")";
    std::printf("%s\n--- its standard error ends:\n%s\n--- its output ends:\n%s\n---\n", what.c_str(),
                file_tail(child_file(slot, ".err"), 4000).c_str(),
                file_tail(child_file(slot, ".out"), 600).c_str());
    failures_.push_back(what);
    if (call + 1 < c.range.to) queue_.push_front({call + 1, c.range.to});
  }
};

// --- start -----------------------------------------------------------------------------------

// Plans the calls and runs them; answers the program's status.
int sweep_main(void*) {
  runtime::init();
  std::string only;
  for (const std::string& w : options.only) only += w + " ";
  std::string dir = ZOL_SWEEP_DIR;
  eval("do to-zol-file \"" + dir + "/exceptions.zol\" do to-zol-file \"" + dir +
       "/sweep.zol\" sweep/home: what-dir");
  Cell total = eval("sweep/make-plan exceptions [" + only + "]");
  if (!total.is(T_INTEGER)) {
    std::printf("the sweep could not be planned\n");
    return 2;
  }
  std::printf("%s\n", text_of(eval("sweep/summary")).c_str());
  auto started = std::chrono::steady_clock::now();
  int failures = Parent(integer_of(total)).run();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("sweep: %d failed, %.1f s on %d jobs\n", failures, seconds, options.jobs);
  return failures ? 1 : 0;
}

bool parse_options(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--jobs" && i + 1 < argc) options.jobs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--hang" && i + 1 < argc) options.hang_seconds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--limit" && i + 1 < argc) options.limit_seconds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--calls" && i + 2 < argc) options.from = std::atoll(argv[++i]), options.to = std::atoll(argv[++i]);
    else if (a == "--only") while (i + 1 < argc) options.only.push_back(argv[++i]);
    else return false;
  }
  return true;
}

// The calls run in a temporary folder of their own, with no display (the
// clipboard is then the process's own), nothing to read on standard input and no
// proxy between them and the sample url (a closed port on this machine, which must
// refuse at once). Output goes out a line at a time, so a runner that stops the
// sweep has everything it printed.
void isolate() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(proxy);
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "*", 1);
  std::string pattern = (std::filesystem::temp_directory_path() / "zol-sweep-XXXXXX").string();
  if (mkdtemp(pattern.data())) folder = pattern;
  std::filesystem::current_path(folder);
  setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
}

}  // namespace
}  // namespace zol::sweep

int main(int argc, char** argv) {
  using namespace zol::sweep;
  if (!parse_options(argc, argv)) {
    std::fprintf(stderr,
                 "usage: zol_sweep [--jobs N] [--hang SECONDS] [--limit SECONDS] [--calls FROM TO] [--only WORD ...]\n");
    return 2;
  }
  isolate();
  zol::platform::init_argv(1, argv);
  int status = zol::platform::run_on_large_stack(sweep_main, nullptr, zol::platform::RUNTIME_STACK_BYTES);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::fflush(nullptr);
  _exit(status);
}
