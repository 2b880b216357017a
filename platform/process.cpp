// Child processes for call: posix_spawn with PATH search (a shell only when asked
// for: a missing program is reported as a shell reports it, never retried through
// one, which would run the rest of the text as shell code), and one poll() loop
// serving the input, output and error pipes together, so a child that fills one
// pipe while another is being served cannot deadlock the call.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/interrupt.h"
#include "runtime/base/output.h"

extern char** environ;

namespace zol::platform {
namespace {

// Children started without waiting, reaped by later calls.
std::mutex pending_lock;
std::vector<pid_t> pending_children;

void reap_pending() {
  std::lock_guard<std::mutex> hold(pending_lock);
  std::erase_if(pending_children, [](pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

// The descriptors a child's streams are built from; -1 is "leave as inherited".
// `ours` is the parent's end of a pipe (or -1).
struct Stream {
  int child = -1;
  int ours = -1;
};

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Opens what the child's stream `which` (0 in, 1 out, 2 err) stands on. False when
// a file or pipe cannot be had.
bool open_stream(const Redirect& r, int which, bool console, Stream* s) {
  bool input = which == 0;
  switch (r.kind) {
    case Redirect::DEFAULT:
      if (console) return true;
      s->child = open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      return s->child >= 0;
    case Redirect::FILE:
      s->child = input ? open(r.path.c_str(), O_RDONLY | O_CLOEXEC)
                       : open(r.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      return s->child >= 0;
    case Redirect::DATA: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return false;
      s->child = input ? ends[0] : ends[1];
      s->ours = input ? ends[1] : ends[0];
      fcntl(s->ours, F_SETFL, O_NONBLOCK);
      fcntl(s->ours, F_SETPIPE_SZ, 1 << 20);   // fewer wake-ups for large output; best effort
      return true;
    }
  }
  return false;
}

// When a waiting call must give up; `limited` false: never.
struct Deadline {
  bool limited = false;
  std::chrono::steady_clock::time_point at;

  explicit Deadline(int limit_ms) {
    limited = limit_ms > 0;
    at = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  }
  // What poll() may wait: -1 for ever, else the milliseconds left (at least 0).
  int poll_ms() const {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        at - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
  }
  bool passed() const { return limited && std::chrono::steady_clock::now() >= at; }
};

bool quoted_char_escapes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`' || c == '\n'; }

// How serving the pipes ended. NO_MEMORY: what the child wrote could not be kept
// (an endless stream).
enum class Served { DONE, TIMED_OUT, INTERRUPTED, NO_MEMORY };

// Appends what a child wrote; false when there is no memory for it.
bool kept(std::string* sink, const char* chunk, size_t n) {
  try {
    sink->append(chunk, n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Feeds the input and drains output and error until all three are done, the
// deadline passes or a Ctrl+C comes (the pipes are then closed). Writes to a child
// that stopped reading end quietly: SIGPIPE is held off for the write and a
// pending one is consumed.
Served serve_pipes(Stream streams[3], ProcessRequest* request, const Deadline& deadline) {
  const std::string& feed = request->input.data;
  size_t fed = 0;
  std::string* sinks[3] = {nullptr, &request->output.data, &request->error.data};
  if (streams[0].ours >= 0 && feed.empty()) close_fd(&streams[0].ours);
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  static thread_local std::vector<char> chunk_buffer(1 << 20);
  char* chunk = chunk_buffer.data();
  const size_t chunk_size = chunk_buffer.size();
  Served served = Served::DONE;
  for (;;) {
    pollfd fds[4];
    int n = 0;
    int which[3];
    for (int i = 0; i < 3; i++) {
      if (streams[i].ours < 0) continue;
      fds[n] = {streams[i].ours, short(i == 0 ? POLLOUT : POLLIN), 0};
      which[n++] = i;
    }
    if (n == 0) break;
    fds[n] = {interrupt::wake_fd(), POLLIN, 0};   // ignored by poll while -1
    int ready = poll(fds, nfds_t(n + 1), deadline.poll_ms());
    if (interrupt::woken()) served = Served::INTERRUPTED;
    else if (ready == 0) served = Served::TIMED_OUT;
    else if (ready < 0 && errno != EINTR) break;
    if (served != Served::DONE) {
      for (int i = 0; i < 3; i++) close_fd(&streams[i].ours);
      break;
    }
    if (ready <= 0) continue;
    for (int k = 0; k < n; k++) {
      int i = which[k];
      if (fds[k].revents == 0) continue;
      if (i == 0) {
        ssize_t wrote = write(streams[0].ours, feed.data() + fed, feed.size() - fed);
        if (wrote > 0) fed += size_t(wrote);
        if ((wrote < 0 && errno != EAGAIN && errno != EINTR) || fed == feed.size())
          close_fd(&streams[0].ours);
        continue;
      }
      ssize_t got = read(streams[i].ours, chunk, chunk_size);
      if (got > 0 && !kept(sinks[i], chunk, size_t(got))) served = Served::NO_MEMORY;
      else if (got <= 0 && (got == 0 || (errno != EAGAIN && errno != EINTR))) close_fd(&streams[i].ours);
    }
    if (served == Served::NO_MEMORY) {
      for (int i = 0; i < 3; i++) close_fd(&streams[i].ours);
      break;
    }
  }
  timespec none{0, 0};
  while (sigtimedwait(&pipe_only, nullptr, &none) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return served;
}

// The exit status: the child's code, or 128 + the signal that ended it.
int exit_status(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Waits for the child's end and reaps it: its exit status, or -1 when the wait
// fails or, with `interruptible`, a Ctrl+C cuts it short. The child's end is
// watched as a descriptor (a pidfd) beside the Ctrl+C wake-up, so that a press
// just before the wait counts too; without one, SIGINT landing on this thread
// makes waitpid answer EINTR.
int wait_for(pid_t pid, bool interruptible = false) {
  if (interruptible) {
    int child = int(syscall(SYS_pidfd_open, pid, 0));
    bool stopped = child >= 0 && interrupt::wait_readable(child, -1) == interrupt::Wait::INTERRUPTED;
    if (child >= 0) close(child);
    if (stopped) return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR || (interruptible && interrupt::pending())) return -1;
  return exit_status(status);
}

// A child past its deadline is killed and reaped; the call answers -1.
int give_up(pid_t pid) {
  kill(pid, SIGKILL);
  wait_for(pid);
  return -1;
}

// A Ctrl+C stops the call: the child, in the terminal's process group, had the
// same SIGINT; one still running after a short grace is killed, so that nothing
// of the stopped command runs on. The call answers -1.
int stop_interrupted(pid_t pid) {
  constexpr int GRACE_MS = 250, STEP_MS = 10;
  for (int waited = 0; waited < GRACE_MS; waited += STEP_MS) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(STEP_MS));
  }
  return give_up(pid);
}

// wait_for, giving up at the deadline or at a Ctrl+C.
int wait_until(pid_t pid, const Deadline& deadline) {
  if (!deadline.limited) {
    int status = wait_for(pid, true);
    return interrupt::pending() && status < 0 ? stop_interrupted(pid) : status;
  }
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return exit_status(status);
    if (done < 0 && errno != EINTR) return -1;
    if (interrupt::pending()) return stop_interrupted(pid);
    if (deadline.passed()) return give_up(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The command in single quotes, for handing a program path to the shell whole.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// posix_spawnp with the streams in place and the signal state a fresh program
// expects. Answers the errno of a failure, 0 on success.
int spawn(const std::vector<std::string>& words, Stream streams[3], pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; i++)
    if (streams[i].child >= 0) posix_spawn_file_actions_adddup2(&actions, streams[i].child, i);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);   // ignored by zol itself (platform::init)
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  int failed = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed;
}

// The status and one-line report a shell gives for a program it could not start:
// 127 when there is no such program, 126 when there is one that cannot be run.
// A failure to make a process at all (no memory, too many processes) has no
// status: 0 then.
struct Unstarted {
  int status = 0;
  std::string message;
};
Unstarted unstarted(int error, const std::string& program) {
  if (error == ENOENT || error == ENOTDIR) return {127, "zol: " + program + ": not found\n"};
  if (error == EAGAIN || error == ENOMEM) return {};
  return {126, "zol: " + program + ": " + std::strerror(error) + "\n"};
}

// Writes the report where the child's error stream would have gone: its file, its
// capture pipe (read by serve_pipes like a child's own output), /dev/null, or the
// console's standard error.
void report_unstarted(const Unstarted& failure, const Stream& error) {
  int fd = error.child >= 0 ? error.child : STDERR_FILENO;
  ssize_t ignored = write(fd, failure.message.data(), failure.message.size());
  (void)ignored;
}

void close_all(Stream streams[3]) {
  for (int i = 0; i < 3; i++) {
    close_fd(&streams[i].child);
    close_fd(&streams[i].ours);
  }
}

// A program that could not be started: a waiting call reports it as a shell does
// and answers the shell's status (its capture pipes are drained, as they hold the
// report); a call that does not wait, or a process that could not be made, answers
// -1.
int not_started(const Unstarted& failure, bool waits, Stream streams[3], ProcessRequest* request) {
  if (!waits || failure.status == 0) {
    close_all(streams);
    return -1;
  }
  report_unstarted(failure, streams[2]);
  for (int i = 0; i < 3; i++) close_fd(&streams[i].child);
  serve_pipes(streams, request, Deadline(0));
  close_all(streams);
  return failure.status;
}

// A script installs no SIGINT handler, so a Ctrl+C during a waiting call would end
// zol at once and leave behind a child that ignores the signal. For the wait the
// handler is caught here, so that the child is stopped as a console command's
// child is (serve_pipes, stop_interrupted); then the process ends as SIGINT's
// default action ends it (status 130). Where the handler was caught already (the
// console, a halt::Stoppable) this changes nothing.
class ScriptInterrupt {
 public:
  // A SIGINT ignored from the start (a job run in the background) stays ignored.
  ScriptInterrupt() {
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    caught_here_ = now.sa_handler != SIG_IGN && interrupt::catch_signal();
  }
  ~ScriptInterrupt() {
    if (!caught_here_) return;
    bool interrupted = interrupt::pending();
    interrupt::release_signal();
    if (!interrupted) return;
    output::flush();
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
  }
  ScriptInterrupt(const ScriptInterrupt&) = delete;
  ScriptInterrupt& operator=(const ScriptInterrupt&) = delete;

 private:
  bool caught_here_;
};

}  // namespace

std::vector<std::string> split_command_words(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  size_t i = 0;
  auto take = [&](char c) {
    word += c;
    in_word = true;
  };
  while (i < command.size()) {
    char c = command[i++];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (c == '\\') {
      if (i < command.size()) {
        if (command[i] != '\n') take(command[i]);
        i++;
      }
    } else if (c == '\'') {
      in_word = true;
      while (i < command.size() && command[i] != '\'') word += command[i++];
      i++;
    } else if (c == '"') {
      in_word = true;
      while (i < command.size() && command[i] != '"') {
        if (command[i] == '\\' && i + 1 < command.size() && quoted_char_escapes(command[i + 1])) i++;
        word += command[i++];
      }
      i++;
    } else {
      take(c);
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

int run_process(ProcessRequest* request) {
  reap_pending();
  Stream streams[3];
  const Redirect* redirects[3] = {&request->input, &request->output, &request->error};
  bool opened = true;
  for (int i = 0; i < 3 && opened; i++)
    opened = open_stream(*redirects[i], i, request->console, &streams[i]);
  std::vector<std::string> words;
  if (request->shell) {
    std::string text = request->program_path ? shell_quoted(request->command) : request->command;
    words = {"/bin/sh", "-c", text};
  } else if (request->program_path) {
    words = {request->command};
    words.insert(words.end(), request->arguments.begin(), request->arguments.end());
  } else {
    words = split_command_words(request->command);
  }
  bool redirected = false;
  for (const Redirect* r : redirects) redirected |= r->kind != Redirect::DEFAULT;
  bool waits = request->wait || request->console || redirected;
  // Only blanks: nothing to run, as a shell given them runs nothing.
  if (!opened || words.empty()) {
    close_all(streams);
    return opened ? 0 : -1;
  }
  std::optional<ScriptInterrupt> script_interrupt;
  if (waits) script_interrupt.emplace();
  pid_t pid = -1;
  int failed = spawn(words, streams, &pid);
  if (failed != 0) return not_started(unstarted(failed, words[0]), waits, streams, request);
  for (Stream& s : streams) close_fd(&s.child);
  if (!waits) {
    std::lock_guard<std::mutex> hold(pending_lock);
    pending_children.push_back(pid);
    return int(pid);
  }
  Deadline deadline(request->time_limit_ms);
  switch (serve_pipes(streams, request, deadline)) {
    case Served::TIMED_OUT: return give_up(pid);
    case Served::INTERRUPTED: return stop_interrupted(pid);
    case Served::DONE: return wait_until(pid, deadline);
    case Served::NO_MEMORY:
      // The child is ended and reaped first; the native turns this into no-memory.
      give_up(pid);
      throw std::bad_alloc();
  }
  return -1;
}

std::vector<std::pair<std::string, std::string>> environment_pairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (char** entry = environ; entry && *entry; entry++) {
    const char* text = *entry;
    // A name may itself begin with "=": the separator is the first one after it.
    const char* equals = std::strchr(text + (text[0] == '=' ? 1 : 0), '=');
    if (!equals) pairs.emplace_back(text, "");
    else pairs.emplace_back(std::string(text, equals), std::string(equals + 1));
  }
  return pairs;
}

}  // namespace zol::platform
