// Simple file I/O: the bodies of the file! actions read, write, delete, query and
// rename, the file reading of `checksum` and `size?`, and standard output for the
// library's `write-stdout`. Files are read and written whole (or a part from a
// position) through platform/files.h, in one go or, for lines and digests, a
// chunk at a time; bytes become strings, binaries or blocks of lines, and values
// are written as UTF-8 with LF line ends.
//
// A file that names a directory by its spelling (see is_directory) reads as the
// block of its entries. Failures to open raise access `cannot-open` with the file
// and the system's reason.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "runtime/cell/cell.h"
#include "runtime/text/unicode.h"

namespace zol::simple_io {

// Refinement arguments are null when not used.
struct ReadOptions {
  const Cell* part = nullptr;
  const Cell* seek = nullptr;
  bool binary = false;
  bool lines = false;
};

struct WriteOptions {
  const Cell* part = nullptr;
  const Cell* seek = nullptr;
  bool binary = false;
  bool lines = false;
  bool append = false;
};

// A file names a directory when it ends in "/", or is "." or "..", or ends in
// "/." or "/..". An empty file does not.
bool is_directory(const Cell* file);

// Reads the file (or lists the directory) into `out`, which may be the file's own
// cell.
void read(const Cell* file, const ReadOptions& how, Cell* out);
// The bytes of a file read/lines takes at a time: small enough to stay in the
// caches while its lines are cut out of it, large enough that a read is few calls.
constexpr size_t LINE_CHUNK = size_t(256) << 10;
// The size of the pieces read_pieces reads.
constexpr size_t PIECE_BYTES = size_t(1) << 20;
// Reads the whole file in pieces of at most PIECE_BYTES, handing each to `take` in
// order: for a reader that needs the bytes once (a digest of a file) without
// holding them all. A directory, like a file that cannot be read, raises
// cannot-open. `take` must not allocate a series.
void read_pieces(const Cell* file, const unicode::ByteTaker& take);
// Writes the value to the file, or to standard output when `file` is null, and
// answers the bytes written in all; -1 for a negative /part, which writes nothing.
int64_t write(const Cell* file, const Cell* value, const WriteOptions& how);
// Removes a file, or an empty directory when the spelling names one.
bool remove(const Cell* file);
// The last-write time as a universal date!, or none when the file does not
// exist or a directory spelling names a plain file.
Cell query(const Cell* file);
// Renames, never replacing an existing target.
bool rename(const Cell* from, const Cell* to);
// Makes the binary's bytes from its position the file's whole content at once
// (platform::files::replace_whole, which says what `how` changes); a failure
// raises access cannot-write with the system's reason and leaves the file as it
// was.
void replace_whole(const Cell* file, const Cell* data, const platform::files::WholeWrite& how = {});
// Raises access cannot-write naming "standard output", with the system's reason,
// when a write to standard output failed since the last check (a full disk, the
// pipe's reader gone where SIGPIPE is ignored): what print and write-stdout wrote
// was lost, and the script may catch that or end on it.
void check_standard_output();
// The size in bytes: integer!, or float! beyond integer!; none for a directory or
// a file that cannot be opened.
Cell size_of(const Cell* file);

// A byte count as a number: integer! while it fits, else float!, as integer
// literals overflow to float!.
Cell size_number(int64_t n);

// Bytes as read would make them: a binary! with how.binary, a block of lines with
// how.lines, else a string! decoded from UTF-8. Into `out`.
void bytes_to_value(const uint8_t* bytes, size_t count, const ReadOptions& how, Cell* out);

// Installs the services above behind the file! actions.
void install();

}  // namespace zol::simple_io
