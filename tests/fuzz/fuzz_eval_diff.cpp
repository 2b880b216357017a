// libFuzzer target: one random program run by both of the evaluator's paths. The
// short paths (a call named by a word, a paren, a number operator, a loop step...)
// must answer exactly as the general path that traced runs take. For each input
// that loads, a forked child runs it with every step on the general path
// (trace::GENERAL_PATH, what ZOL_GENERAL_EVAL=1 sets) while this process runs it
// as usual, both from the same state (the runtime starts afresh every so many
// inputs, as in fuzz_eval); this process's run is the one the fuzzer's coverage
// sees. The two molded values, or the two error reports with their Where and Near,
// must be the same text; a difference is a finding, printed with both texts, and
// so is a child that does not end normally.
//
// What would make two honest runs differ is taken away or left uncompared: the
// loop natives that need not end and the readers of standard input (as in
// fuzz_eval), the clock and memory figures, and every writer of files or starter
// of processes, whose effects the other run would meet. A run that spends its
// expression budget or overflows the stack is not compared: the two paths spend the
// native stack differently, and a spent budget cuts them at different places.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "interpreter/interpreter.h"
#include "interpreter/lexer/load.h"
#include "interpreter/trace.h"
#include "runtime/core/actions.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/string/string.h"
#include "support.h"

namespace {

using namespace zol;

constexpr int INPUTS_PER_RUNTIME = 100;
constexpr int64_t EXPRESSIONS_PER_INPUT = 200000;

constexpr const char* TAKEN_AWAY[] = {
    // without end, or out of the process, or waiting for input
    "forever", "while", "until", "loop", "repeat", "quit", "q", "quit-return", "halt", "ask",
    "input", "_read-line", "_read-input", "read-stdin", "input-stdin", "wait",
    // different at each run
    "now", "stats", "recycle",
    // effects outside the runtime that the other run would meet
    "write", "save", "delete", "rename", "make-dir", "create", "open", "close", "call",
    "browse", "change-dir", "cd", "write-clipboard", "launch"};

void start_runtime() {
  if (!fuzz::start_runtime_every(INPUTS_PER_RUNTIME)) return;
  for (const char* taken : TAKEN_AWAY) {
    uint32_t symbol = symbol::make(taken);
    if (context::find_word(context::global, symbol, false) >= 0)
      *context::global_value(symbol) = values::none;
  }
}

std::string text_of(const Cell& value, bool formed) {
  std::string out;
  fuzz::run_checked([&] {
    Cell text;
    string::make_at(&text, 16);
    if (formed) actions::form_typed(&value, &text, nullptr, 0);
    else actions::mold_typed(&value, &text, MoldOptions{}, 0);
    out = string::to_utf8(&text);
  });
  return out;
}

// The outcome of one run of loaded code: "=" and the molded value, "!" and the
// error's report, or "-" for a run not to compare.
std::string run(const Cell& code) {
  Cell result = values::unset;
  interpreter::eval_budget = EXPRESSIONS_PER_INPUT;
  bool done = fuzz::run_checked([&] { result = interpreter::do_block(&code); });
  bool budget_spent = interpreter::eval_budget <= 0;
  interpreter::eval_budget = -1;
  std::string outcome;
  if (done) {
    outcome = "=" + text_of(result, false);
  } else {
    Cell error = exits::value;
    fuzz::run_checked([&] { error::settle(&error); });
    outcome = "!" + text_of(error, true);
  }
  if (budget_spent || outcome.find("stack-overflow") != std::string::npos ||
      outcome.find("stack overflow") != std::string::npos)
    return "-";
  return outcome;
}

// Forks a child that runs the code on the general path and writes its outcome to
// a pipe; answers the pipe's reading end and the child's id.
pid_t start_general_run(const Cell& code, int* reading) {
  int fds[2];
  fuzz::require(pipe(fds) == 0);
  pid_t child = fork();
  fuzz::require(child >= 0);
  if (child == 0) {
    close(fds[0]);
    trace::take_general_path(true);
    std::string outcome = run(code);
    for (size_t done = 0; done < outcome.size();) {
      ssize_t n = write(fds[1], outcome.data() + done, outcome.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(3);
      done += size_t(n);
    }
    _exit(0);   // no exit handlers: they belong to the fuzzer's process
  }
  close(fds[1]);
  *reading = fds[0];
  return child;
}

std::string finish_general_run(pid_t child, int reading) {
  std::string outcome;
  char chunk[4096];
  // The fuzzer's timer interrupts the waits here once a second.
  for (;;) {
    ssize_t n = read(reading, chunk, sizeof chunk);
    if (n > 0) outcome.append(chunk, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(reading);
  int status = 0;
  pid_t ended;
  do ended = waitpid(child, &status, 0); while (ended < 0 && errno == EINTR);
  fuzz::require(ended == child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the run on the general path did not end normally (status %d)\n", status);
    std::abort();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_runtime();
  if (size > (1u << 16)) return 0;
  Cell code = values::none;
  if (!fuzz::run_checked([&] { lexer::load_utf8(data, uint32_t(size), &code); })) return 0;
  int reading = -1;
  pid_t child = start_general_run(code, &reading);
  std::string usual = run(code);
  std::string general = finish_general_run(child, reading);
  if (usual == "-" || general == "-" || usual == general) return 0;
  std::fprintf(stderr, "the two paths differ\n--- short paths:\n%s\n--- general path:\n%s\n",
               usual.c_str(), general.c_str());
  std::abort();
}
