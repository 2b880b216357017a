// The file layer on POSIX: open/read/write/lseek on descriptors, opendir/readdir for
// listings, stat, mkdir, unlink/rmdir, and renameat2 with RENAME_NOREPLACE so that
// a rename never replaces its target.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/interrupt.h"

namespace zol::platform::files {
namespace {

// After a call that failed: whether to make it again. A signal interrupted it, and
// it was not a Ctrl+C, which stops the wait for a FIFO or a pipe that never comes.
bool resumed() { return errno == EINTR && !interrupt::pending(); }

}  // namespace

int open_file(const char* path, int mode) {
  int flags = O_CLOEXEC;
  if (mode & READ) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT;
    // O_APPEND puts every write at the end the file has then, so processes that
    // append to one file at once never write over each other's lines.
    if (mode & APPEND) flags |= O_APPEND;
    else if (!(mode & SEEK)) flags |= O_TRUNC;
  }
  int fd;
  do fd = ::open(path, flags, 0666);
  while (fd < 0 && resumed());
  return fd;
}

void close_file(int fd) {
  if (fd >= 0) ::close(fd);
}

int64_t file_size(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return -1;
  return S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

bool seek(int fd, int64_t position, bool to_end) {
  return lseek(fd, to_end ? 0 : off_t(position), to_end ? SEEK_END : SEEK_SET) >= 0;
}

int64_t read_bytes(int fd, void* into, int64_t count) {
  auto* at = static_cast<char*>(into);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, at + done, size_t(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && resumed()) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t write_bytes(int fd, const void* from, int64_t count) {
  auto* at = static_cast<const char*>(from);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, at + done, size_t(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && resumed()) continue;
    if (n <= 0) return -1;
    done += n;
  }
  return done;
}

namespace {

// d_type is DT_UNKNOWN on some file systems, and a link to a directory lists as one.
bool entry_is_directory(int dir_fd, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st{};
  return fstatat(dir_fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool list_directory(const char* path, std::vector<Entry>* out) {
  DIR* dir = opendir(path);
  if (!dir) return false;
  out->clear();
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out->push_back({e->d_name, entry_is_directory(dirfd(dir), e)});
  }
  closedir(dir);
  std::sort(out->begin(), out->end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

bool status(const char* path, Status* out) {
  struct stat st{};
  if (::stat(path, &st) != 0) return false;
  out->directory = S_ISDIR(st.st_mode);
  out->size = st.st_size;
  out->modified_seconds = st.st_mtim.tv_sec;
  out->modified_nanoseconds = int32_t(st.st_mtim.tv_nsec);
  return true;
}

bool exists(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0;
}

bool make_directory(const char* path) { return ::mkdir(path, 0777) == 0; }

bool make_directories(const char* path, unsigned mode) {
  std::string p = path;
  for (size_t at = 1; at <= p.size(); at++) {
    if (at < p.size() && p[at] != '/') continue;
    if (::mkdir(p.substr(0, at).c_str(), mode_t(mode)) != 0 && errno != EEXIST) return false;
  }
  struct stat st{};
  if (::stat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;   // a file stands where the folder would be
  return false;
}

bool remove(const char* path, bool directory) {
  return (directory ? ::rmdir(path) : ::unlink(path)) == 0;
}

bool rename(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

namespace {

// The file a write through `path` reaches: each symbolic link on the way is
// followed (a relative target from the link's own folder), up to the system's
// limit of 40; a link whose target does not exist yet leads to that target.
// Empty for a chain longer than that (a loop).
std::string link_target(const char* path) {
  std::string at = path;
  for (int hops = 0; hops <= 40; hops++) {
    struct stat st{};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return at;
    target.resize(size_t(n));
    size_t slash = at.rfind('/');
    if (target.empty() || target[0] != '/')
      target = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
    at = target;
  }
  return std::string();
}

}  // namespace

int replace_whole(const char* path, const void* data, int64_t count, const WholeWrite& how) {
  std::string target = how.through_links ? link_target(path) : std::string(path);
  if (target.empty()) return ELOOP;
  path = target.c_str();
  std::string temporary = std::string(path) + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  bool written = write_bytes(fd, data, count) == count;
  int failure = written ? 0 : errno;
  if (::close(fd) != 0 && !failure) failure = errno;   // a delayed write error shows here
  if (!failure && ::rename(temporary.c_str(), path) != 0) failure = errno;
  if (failure) ::unlink(temporary.c_str());
  return failure;
}

}  // namespace zol::platform::files
