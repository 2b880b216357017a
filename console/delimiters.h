// The console's check of a command's open delimiters, a line at a time.
//
// The console gathers a command's lines in its buffer until every bracket, paren,
// braced string, tag, binary and raw string is closed. Its rule is that of
// `system/console/check-delimiters` with `delimiter-lex` (library/console.zol):
// the lexer traces the whole buffer, and its open, close and error events build
// the stack of open delimiters and tell a command that is complete from one that
// goes on and from one that is wrong. Run on the whole buffer at every line, that
// costs the square of the command's lines, and more.
//
// The routine `_scan-delimiters` answers the same from a scan that reads on from
// where the previous line's stopped (lexer::Resumable), with the rules of
// `delimiter-lex` applied to the events here, on the stack of delimiters kept at
// that point: the work of a line is that of the line. The rules keep their every
// detail (the look for ")" or "]" after an error, a raw string that runs to the
// end of the input), and a test runs both checks over many buffers and compares
// them.
#pragma once

namespace zol::console::delimiters {

// Registers `_scan-delimiters` with the routine table.
void register_routines();

}  // namespace zol::console::delimiters
