// The terminal line editor: reads one line of input key by key and lets the user
// edit it in place, with history, completion and hidden input; and, when standard
// input is not a terminal, reads the line as UTF-8 text without any display.
//
// The language reaches it through routines registered by name (`_set-buffer-history`,
// `_read-input`, `_terminate-console`, `input-stdin`, `read-stdin`, `console-init`,
// `_input-ended?`, which tells the console that redirected input has ended, and
// `_interruptible`, on while the console runs a command that Ctrl+C may stop).
// One line is edited at a time: `setup` takes the caller's line buffer and
// history block and puts the terminal in raw mode, `edit` reads until an ending
// key and leaves the result in the line buffer. The buffer's string itself goes
// into the history when the caller keeps its lines there, so every edit needs a
// buffer of its own.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell/cell.h"

namespace zol::console::editor {

// Makes the editor's root cells (line, history); idempotent.
void init();

// Takes the line buffer (a string!) and the history block for the next edit and
// enters raw mode when standard input is a terminal. The history is offered for
// recall; Enter adds the line to it only when `keep` is set (the console's
// commands, a program's own history block), never a hidden line.
void setup(const Cell* line, const Cell* history, bool keep);
// True when input and output are both terminals: lines are edited.
bool interactive();

// Who reads the line and how it shows.
struct Reading {
  bool hidden = false;    // each character shown as "*"
  // The console's own prompt, where Ctrl+C gives the line "q" and so quits the
  // console. At a program's question Ctrl+C does what it does anywhere else in
  // that program (platform::interrupt::send_key): a script ends, a console command
  // halts.
  bool command = false;
};

// Reads the line: when interactive, with the prompt shown and the line edited, then a
// line feed printed; otherwise one line of standard input, with no prompt. Raw
// mode ends however the edit ends.
void edit(const Cell* prompt, const Reading& how);

// One line through `setup` and `edit`, in a line buffer of its own, as UTF-8,
// kept in the history. The prompt's bytes are taken one character each, as the
// console's prompts are ASCII (or carry escape sequences). The history block must
// be held where the collector sees it.
std::string read_line(const Cell* history, const std::string& prompt, const Reading& how);

// Appends one line of standard input to the string (the line feed not stored, a
// carriage return kept). Answers false when input ended before any character:
// there was no line.
bool stdin_readline(Cell* line);
// True once standard input has ended and every byte of it was taken.
bool input_ended();

// Registers the editor's routines with the routine table.
void register_routines();

}  // namespace zol::console::editor
