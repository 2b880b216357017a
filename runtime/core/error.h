// error! values: building, settling and reporting them, and the raising of errors
// in flight (the ids and fire() itself: runtime/cell/raise.h).
#pragma once
#include "runtime/cell/raise.h"

namespace zol {

// error! values: objects (see runtime/datatypes/object.h) of class 1 whose context
// holds ten fields in this order.
namespace error {

enum Field : int {
  F_CODE = 0, F_TYPE, F_ID, F_ARG1, F_ARG2, F_ARG3, F_NEAR, F_WHERE, F_STACK, F_FILES,
  FIELD_COUNT
};
constexpr uint32_t ERROR_CLASS = 1;

void init();   // registers error!
// Takes the catalogue, the error prototype and the state object from the system
// object once the bootstrap text has defined it.
void bind_system();

// A new error! for a category and id of the catalogue with up to three arguments.
Cell create(err::Id id, const Cell* arg1, const Cell* arg2, const Cell* arg3);

// Errors on their way. Raising is frequent and mostly caught by C++ code that only
// asks for the category and id, so fire() raises a pending error!: a cell carrying
// the header flag PENDING, the code in the low half of word 2 and the error's
// number in the high half, whose arguments, near, where and stack wait in
// `in_flight` (a collector root). It becomes an object when it is settled: by the
// receivers that hand it to Zol code (try, the console, the report) and by any
// access to its fields. Only the newest error keeps its fields: settling an older
// one gives the bare code.
constexpr uint32_t PENDING = 0x100000;
constexpr int IN_FLIGHT_NEAR = 3, IN_FLIGHT_WHERE = 4, IN_FLIGHT_STACK = 5, IN_FLIGHT_FILES = 6,
              IN_FLIGHT_CELLS = 7;
extern Cell in_flight[IN_FLIGHT_CELLS];
inline bool is_pending(const Cell* error) { return (error->header & PENDING) != 0; }
Cell raised(err::Id id, const Cell* arg1, const Cell* arg2, const Cell* arg3);
void settle(Cell* error);
Cell* field(const Cell* error, int index);
int code_of(const Cell* error);
int category_of(const Cell* error);
int id_of(const Cell* error);
// Stores where only while the field is still none.
void set_where(const Cell* error, const Cell* value);
// While stack traces are enabled or the try that will take the error is a
// try/keep (`keeping`, which each try sets while its block runs), makes the list of
// calls of an error being raised before its frames close; else only its files. A plain try takes every
// error and keeps no list, so an error raised under one makes none, however many
// try/keep run further out: every script runs under the console's, and a loop
// catching its own errors would make a list of the whole stack for each.
extern bool keeping;
void capture_stack(const Cell* error);
// Replaces a captured frame position in `stack` by the list of calls, and sets
// the files as set_files does.
void set_stack(const Cell* error);
// Gives `files` a copy of the files being run (system/state/source-files), if any
// and if the raiser named none.
void set_files(const Cell* error);
// The n-th (0-based) argument word of the function being called, none when it has
// none: names the argument in expect-arg errors.
Cell arg_word(int n);
// The argument word that follows a refinement in that spec, none when it has none.
Cell refinement_arg_word(const char* refinement);
// The report: "*** Category: message", "*** Where: ...", "*** Near : ..." lines,
// and the Stack and Files lines when the error carries them.
Cell report(const Cell* error);

// Raises, pending, the error of the catalogue's category and id that two words
// name (the script error invalid-spec-field, naming `type` or `id`, when they name
// none): its raiser returns and the exit goes up as a throw does.
void signal_named(const Cell* type, const Cell* id, const Cell* arg1, const Cell* arg2,
                  const Cell* arg3);

// Raises an error met in a script file being loaded (its syntax error), placed
// in the script rather than in the code that loads it: `near` stands for the
// script's code there, where is `transcode`, and the files being run end with
// the script (file! or url!).
[[noreturn]] void fire_in_script(err::Id id, const Cell* arg1, const Cell* arg2,
                                 const Cell* arg3, const Cell* near, const Cell* script);

// Raises an access error (cannot-open, cannot-write, no-create) naming what could
// not be used (arg1) and the system's reason, as text (arg2): "No such file or
// directory", a resolver's "Could not resolve host: ...".
[[noreturn]] void fire_with_reason(err::Id id, const Cell* target, const char* reason);

// The arguments of the most recent error raised (the first cells of in_flight).
extern Cell* const last_args;

}  // namespace error
}  // namespace zol
