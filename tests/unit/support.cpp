// Test support (see support.h).
#include "support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/base/output.h"
#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/collector/collector.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/core/error.h"
#include "runtime/cell/error_ids.h"
#include "runtime/core/exits.h"
#include "boot/runtime.h"
#include "boot/boot.h"
#include "interpreter/interpreter.h"
#include "interpreter/lexer/load.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/series/series.h"

namespace zol::test {

// Runs fn in a forked child whose standard output is sent into a pipe, and returns what the child
// printed with its status; if the pipe can't be made, a default ChildResult comes back and fn is
// not run.
ChildResult run_in_child(const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Flushing first keeps output still buffered in the parent from being written a second time by
  // the child's copy of the buffers.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    fn();
    std::fflush(nullptr);
    // _exit skips atexit handlers and static destructors in the child, and it does not flush
    // stdio, so the flush just before it is what delivers the child's output.
    _exit(0);
  }
  // The parent must close its write end: while any writer stays open, read never sees end of file
  // and the loop below would block.
  close(fds[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports the negated signal number (SIGSEGV, 11, gives -11), so it
  // can't be taken for an exit code.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return r;
}

ChildResult run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  ChildResult r;
  if (!pipe) return r;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) r.out.append(chunk, n);
  // pclose gives a wait status, decoded here the same way as in run_in_child.
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return r;
}

// Gives an empty string when fn returns normally, otherwise "category/id" of the error left in
// exits::value.
std::string raised(const std::function<void()>& fn) {
  if (stack::try_run(fn)) return std::string();
  return std::to_string(error::category_of(&exits::value)) + "/" +
         std::to_string(error::id_of(&exits::value));
}

Cell call_on_frame(std::initializer_list<Cell> args, const OnFrame& fn) {
  Cell* saved_top = stack::top;
  stack::mark_native(nullptr);
  for (const Cell& a : args) stack::push(&a);
  fn.run();
  // The result is read from the first argument slot before unwind pops the frame; top is then put
  // back so pushes made by fn don't outlive the call.
  Cell result = *stack::arguments;
  stack::unwind();
  stack::top = saved_top;
  return result;
}

FrameCall frame_call(std::initializer_list<int32_t> refinements) {
  FrameCall call;
  // Slots not given a refinement stay -1; the copy assumes no more refinements than starts has
  // room for.
  std::fill(std::begin(call.starts), std::end(call.starts), -1);
  std::copy(refinements.begin(), refinements.end(), call.starts);
  return call;
}

std::string mold(const Cell& value, bool all) {
  Cell s = actions::mold_to_string(&value, all);
  return string::to_utf8(&s);
}

std::string form(const Cell& value) {
  Cell s = actions::form_to_string(&value);
  return string::to_utf8(&s);
}

const char* type_name(uint8_t type) {
  // Built once, on the first call; any type code not listed gives "?".
  static const std::map<uint8_t, const char*> names = {
      {T_DATATYPE, "datatype!"}, {T_UNSET, "unset!"}, {T_NONE, "none!"}, {T_LOGIC, "logic!"},
      {T_BLOCK, "block!"}, {T_PAREN, "paren!"}, {T_STRING, "string!"}, {T_FILE, "file!"},
      {T_URL, "url!"}, {T_CHAR, "char!"}, {T_INTEGER, "integer!"}, {T_FLOAT, "float!"},
      {T_WORD, "word!"}, {T_SET_WORD, "set-word!"}, {T_LIT_WORD, "lit-word!"},
      {T_GET_WORD, "get-word!"}, {T_REFINEMENT, "refinement!"}, {T_ISSUE, "issue!"},
      {T_PATH, "path!"}, {T_LIT_PATH, "lit-path!"}, {T_SET_PATH, "set-path!"},
      {T_GET_PATH, "get-path!"}, {T_ERROR, "error!"}, {T_PAIR, "pair!"},
      {T_PERCENT, "percent!"}, {T_TUPLE, "tuple!"}, {T_MAP, "map!"}, {T_BINARY, "binary!"},
      {T_TIME, "time!"}, {T_TAG, "tag!"}, {T_EMAIL, "email!"}, {T_DATE, "date!"},
      {T_MONEY, "money!"}, {T_REF, "ref!"}, {T_POINT2D, "point2D!"}, {T_POINT3D, "point3D!"},
  };
  auto it = names.find(type);
  return it == names.end() ? "?" : it->second;
}

namespace {
// Every test in the binary runs against one initialised runtime, whose first cycle
// has made the old region (as a script's first cycle does): which test collects
// first does not decide what is old.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    runtime::init();
    // One collection right after init makes the old region before any test runs.
    collect_on_clean_stack();
  }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
}  // namespace

namespace {
// Ranges registered by live HeldCells; mark_held_cells marks every cell in each of them for the
// collector.
std::vector<std::pair<const Cell*, size_t>> held_cells;

void mark_held_cells() {
  for (auto [first, count] : held_cells) collector::mark_values(first, first + count);
}
}  // namespace

HeldCells::HeldCells(const Cell* first, size_t count) : first_(first), count_(count) {
  held_cells.emplace_back(first, count);
  collector::keep(mark_held_cells);   // again after every start-up: keep ignores repeats
}

HeldCells::~HeldCells() {
  // std::erase removes every equal pair, so two HeldCells over the same first and count are both
  // unregistered when either is destroyed.
  std::erase(held_cells, std::pair{first_, count_});
}

void collect_on_clean_stack() {
  // Collects on a new thread, whose stack holds none of the caller's frames, and waits for it to
  // finish.
  std::thread([] { collector::collect(); }).join();
}


Cell load(const std::string& text) {
  Cell blk;
  return *lexer::load_utf8(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &blk);
}

Cell value(const std::string& text) {
  Cell blk = load(text);
  // Takes the first value of the loaded block, so text should hold at least one value.
  return *block::cell_at(&blk, 0);
}

Cell at(const std::string& text, int32_t index) {
  Cell v = value(text);
  series_cell::set_head(&v, index);
  return v;
}

std::string show(const Cell& v) {
  if (!series::is_series(v.type())) return mold(v);
  // Series get their head as a 1-based position: a head of 2 prints as "@3 " followed by the mold.
  return "@" + std::to_string(series_cell::head(&v) + 1) + " " + mold(v);
}

void boot() {
  // Boots only once, however many tests call it.
  if (boot::done()) return;
  boot::init();
}

Cell source(const std::string& text) {
  boot();
  return load(text);
}

std::string eval(const std::string& text) {
  Cell code = source(text);
  Cell result;
  std::string e = raised([&] { result = interpreter::do_block(&code); });
  // The string from raised is only tested for being empty; the text returned is rebuilt with
  // spaces, which is the form eval_error_text produces.
  if (!e.empty()) return "error " + std::to_string(error::category_of(&exits::value)) + " " +
                        std::to_string(error::id_of(&exits::value));
  // error! values cannot be molded until error! objects exist: their category and id
  // stand for them.
  if (result.is(T_ERROR))
    return "error! " + std::to_string(error::category_of(&result)) + " " +
           std::to_string(error::id_of(&result));
  return mold(result);
}

Cell eval_value(const std::string& text) {
  Cell code = source(text);
  return interpreter::do_block(&code);
}

std::string eval_error_text(err::Id id) {
  return "error " + std::to_string(id.category) + " " + std::to_string(id.id);
}

void check(std::initializer_list<SourceCase> cases) {
  for (const SourceCase& c : cases) {
    Cell* top = stack::top;
    EXPECT_EQ(eval(c.source), c.expected) << c.source;
    // Each case must leave the stack top where it found it, so a leak of pushed cells fails the
    // test.
    EXPECT_EQ(stack::top, top) << "the stack is back where it was: " << c.source;
  }
}

std::vector<ListedCategory> listed_categories() {
  std::vector<ListedCategory> all;
#define ZOL_TEST_ID(ID, name) {int(err::Id(type::ID).id), name},
#define ZOL_TEST_CATEGORY(CATEGORY, type_, name)                        \
  {                                                                     \
    using type [[maybe_unused]] = err::type_;                           \
    all.push_back({err::CATEGORY, name, {ZOL_ERRORS_##CATEGORY(ZOL_TEST_ID)}}); \
  }
  // Each category expands ZOL_TEST_CATEGORY, whose alias `type` lets ZOL_TEST_ID write type::ID
  // for every id in ZOL_ERRORS_<CATEGORY>, giving one {id, name} pair per id.
  ZOL_ERROR_CATEGORIES(ZOL_TEST_CATEGORY)
#undef ZOL_TEST_CATEGORY
#undef ZOL_TEST_ID
  return all;
}

}  // namespace zol::test
