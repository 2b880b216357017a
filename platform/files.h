// The file layer of the Linux platform: whole-file reads and writes through POSIX
// descriptors, directory listings, and the small path services (exists, make a
// directory, delete, rename, status). The runtime's simple I/O (the file! actions,
// `size?`, `checksum` of a file) and the library's routines `exists?`,
// `create-dir` and `write-stdout` call these; they know nothing of cells.
//
// Paths are NUL-terminated UTF-8 POSIX paths. Sizes and positions are 64-bit, so
// files of any size open, append and seek; only the caller decides what fits in a
// value. Failures answer -1 or false, with errno telling why, and raise nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zol::platform::files {

// Open modes, combined as bits: READ alone opens an existing file for reading;
// otherwise the file is opened for writing, created when missing, and truncated
// unless APPEND or SEEK is set (a write at a position keeps the rest). With APPEND
// every write lands at the file's end as it is at that moment, whoever else writes.
constexpr int READ = 1;
constexpr int WRITE = 2;
constexpr int APPEND = 4;
constexpr int SEEK = 8;

// A descriptor, or -1 for a failed open.
int open_file(const char* path, int mode);
void close_file(int fd);
// The size the system reports; 0 for pipes, devices and files like those of /proc,
// whose size is only known by reading them. -1 on failure.
int64_t file_size(int fd);
// Moves to a position from the start, or to the end with `to_end`.
bool seek(int fd, int64_t position, bool to_end = false);
// Reads until `count` bytes are in or the source ends (a pipe delivers in pieces;
// an interrupted call is resumed, unless by a Ctrl+C). Answers the bytes read, or
// -1 on failure. Opening and writing give up at a Ctrl+C the same way.
int64_t read_bytes(int fd, void* into, int64_t count);
// Writes all `count` bytes, resuming after short writes. Answers count, or -1.
int64_t write_bytes(int fd, const void* from, int64_t count);
constexpr int STANDARD_OUTPUT = 1;

struct Entry {
  std::string name;
  bool directory = false;
};
// The entries of a directory without "." and "..", sorted by name in byte order
// (readdir's order is arbitrary). False when the directory cannot be read.
bool list_directory(const char* path, std::vector<Entry>* out);

struct Status {
  bool directory = false;
  int64_t size = 0;
  int64_t modified_seconds = 0;   // last write, seconds since 1970 in universal time
  int32_t modified_nanoseconds = 0;
};
// Follows symbolic links. False when the path names nothing reachable.
bool status(const char* path, Status* out);

bool exists(const char* path);
bool make_directory(const char* path);
// Makes a folder and every missing parent with the permission bits `mode` (less
// the umask); folders already there keep theirs. True when `path` is a folder.
bool make_directories(const char* path, unsigned mode);
// Deletes a file, or an empty directory with `directory`.
bool remove(const char* path, bool directory);
// Renames, never replacing an existing target (false then).
bool rename(const char* from, const char* to);
struct WholeWrite {
  // A path that is a symbolic link (or a chain of them) is written at the file it
  // leads to, and stays a link; otherwise the new file takes the link's place.
  bool through_links = false;
};
// Makes `count` bytes the whole content of `path` at once: they are written to a
// new file in the same folder, which is renamed over `path` only when complete, so
// a reader (another process too) finds the old content or the new, never a part.
// The new file is readable and writable by its owner alone (0600). Answers 0, or
// the errno of the failure; the old file then stays as it was and no new file
// remains.
int replace_whole(const char* path, const void* data, int64_t count, const WholeWrite& how = {});

}  // namespace zol::platform::files
