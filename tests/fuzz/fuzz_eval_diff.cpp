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
// Free text seldom builds what flat code must notice under a warm loop: a value a
// compiled site trusted (an object, a function, a word's meaning) swapped between
// the passes of the loop. An input whose first byte is 0 to 3 is therefore no
// text: that byte chooses a family of programs and its other bytes, one each, the
// parts of one program of it (generate below), which is run both ways like any
// other. Family 0 swaps what a warm site trusted and uses it everywhere flat code
// compiles; family 1 makes that use raise an error (or hand over and then raise)
// inside the blocks case, any and all walk, in parens and in the conditionals
// around them, where the error's Near must be the general path's. Families 2 and
// 3 do the same inside switch, the loop natives, reduce and compose, which flat
// code compiles as jumps of their own. Their loops are bounded by construction, so
// the loop natives taken away from free text are given back for their run.
//
// What would make two honest runs differ is taken away or left uncompared: the
// loop natives that need not end and the readers of standard input (as in
// fuzz_eval), the clock and memory figures, and every writer of files or starter
// of processes, whose effects the other run would meet. A run that spends its
// expression budget, meets the memory limit (support.h) or overflows the stack is
// not compared: the two paths spend the native stack differently, a spent budget
// cuts them at different places, and where memory runs out depends on what the
// collector found, which differs with what each path keeps alive (a
// generated program is compared however it ends: its one recursion, family 1's,
// meets the value stack's reserve for calls, which both paths test at the same
// call).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>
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

// The loop natives a generated program uses, kept meanwhile under words no text
// can name (a space in a word).
constexpr const char* GIVEN_BACK[] = {"while", "loop", "repeat", "until", "forever"};
std::string kept_name(const char* native) { return std::string("kept ") + native; }

void start_runtime(const void* callback_frame) {
  if (!fuzz::start_runtime_every(INPUTS_PER_RUNTIME, callback_frame)) return;
  for (const char* native : GIVEN_BACK) {
    uint32_t kept = symbol::make(kept_name(native).c_str());
    context::add_global(kept);
    Cell value = *context::global_value(symbol::make(native));
    *context::global_value(kept) = value;
  }
  for (const char* taken : TAKEN_AWAY) {
    uint32_t symbol = symbol::make(taken);
    if (context::find_word(context::global, symbol, false) >= 0)
      *context::global_value(symbol) = values::none;
  }
}

// Gives the loop natives back for a generated program's run, and takes them away
// again after it.
void give_loops_back(bool back) {
  for (const char* native : GIVEN_BACK) {
    Cell* word = context::global_value(symbol::make(native));
    *word = back ? *context::global_value(symbol::make(kept_name(native).c_str())) : values::none;
  }
}

// --- the generated family ---------------------------------------------------------------
// A program: the definitions, the swapped word's first value and a list `out`, then
// a loop of five passes (i counts them) whose pass sets the word by the schedule and
// places its use (after a hard spot), then `out`. Each part is chosen from a table by
// one byte.

// What is swapped: the definitions it needs, its first and second values, and its use.
struct Swapped {
  const char* definitions;
  const char* first;
  const char* second;
  const char* use;
};
constexpr Swapped SWAPPED[] = {
    {"", "v: 1", "v: does [100]", "v"},   // a global that now holds a function
    {"", "v: does [1]", "v: does [2]", "v"},
    {"", "g: func [a] [a + 1]", "g: func [b] [b * 10]", "g i"},   // the same shape
    {"", "g: func [a] [a + 1]", "g: func [] [5]", "g i"},
    {"", "g: func [a] [a + 1]", "g: func [a /r] [a - 1]", "g i"},
    {"", "g: func [a] [a + 1]", "g: :negate", "g i"},
    {"", "g: func [a] [a + 1]", "g: make op! func [a b] [a * b]", "3 g i"},
    {"", "g: func [a] [a + 1]", "g: func [a] [g: func [a] [a + 3] a + 2]", "g i"},
    {"fs: reduce [func [a] [a + 1] func [b] [b * 2] func [a b] [a - b]]", "g: first fs",
     "g: pick fs i // 3 + 1", "g i 1"},
    {"p: make object! [k: 0 m: func [] [k: k + 1]]", "o: make p []", "o: make p [k: 10]", "o/m"},
    {"p: make object! [k: 0 m: func [] [k: k + 1]]", "o: make p []", "o: make object! [m: does [7]]",
     "o/m"},
    {"p: make object! [k: 0 m: func [] [k: k + 1]]", "o: make p []",
     "o: make object! [z: 0 k: 5 m: func [] [k: k + 2]]", "o/m"},
    {"p: make object! [k: 0 m: func [] [k: k + 1]]", "o: make p []", "o: none", "o/m"},
    {"p: make object! [k: 0 m: func [] [k: k + 1]]", "o: make p []",
     "o: make p [m: func [a] [a * 2]]", "o/m"},   // the same words, a method of another shape
    {"", "g: func [a] [a + 1]", "g: func [a] compose [a + (i)]", "g i"},   // made anew
    {"", "o: make object! [v: 1]", "o/v: does [100]", "o/v"},
    {"q: make object! [v: 2]", "o: make object! [v: 1]", "o: q", "o/v"},
    {"", "w: 1", "w: :+", "2 w 3"},   // a word that becomes an op!
    {"", "cv: true", "cv: 1", "either cv [11] [12]"},   // a condition that is no logic!
    // Paths read: a block made a map, an object or a string, an index out of range, a
    // field made a function, a paren's operand no number.
    {"", "b: [1 2 3]", "b: make map! [2 20]", "b/2"},
    {"", "b: [1 2 3]", "b: make object! [k: 5]", "b/:i"},
    {"", "b: [[1 2] [3 4]]", "b: [[5]]", "b/(i // 2 + 1)/2"},
    {"", "b: [1 2 3]", "b: \"abc\"", "b/(i - 1)"},
    {"o: make object! [a: make object! [v: 1]]", "o/a/v: 2", "o/a/v: does [9]", "o/a/v"},
    {"o: make object! [a: make object! [v: 1]]", "o/a/v: 2", "o/a/v: func [x] [x * 3]", "o/a/v i"},
    {"", "n: 1", "n: \"1\"", "[4 5 6]/(n + 1)"},
    {"", "b: [a 1]", "b: func [/a] [7]", ":b/a"},
    // Set-paths: a block made a map, an object with a change handler, a series an
    // object owns, a protected series; an index out of range.
    {"", "b: [0 0]", "b: make map! []", "b/1: i"},
    {"o: make object! [x: 0 on-change*: func [w old new] [append out new]]",
     "b: reduce ['x 0]", "b: o", "b/x: i * 2"},
    {"o: make object! [b: [0 0] on-deep-change*: func [owner word target action new index part] "
     "[append out action]]",
     "b: copy [0 0]", "b: o/b", "b/1: i"},
    {"", "b: [0 0]", "b: system/locale/currencies/list", "b/1: 'abc"},
    {"", "b: [[0] [0]]", "b: [[0]]", "b/(i // 2 + 1)/1: b/1/1 + i"},
    // Refinement calls: a series swapped, a function of other refinements.
    {"", "s: [1 2 3]", "s: \"abc\"", "copy/part s 2"},
    {"", "g: func [a /r] [either r [a * 2] [a]]", "g: func [a /r /q] [a + 100]", "g/r i"},
    {"", "g: func [a /r b] [a + b]", "g: func [a] [a]", "g/r i 5"},
    {"", "g: :none?", "g: func [a] [a]", "g i"},   // a routine, then a function
    {"", "g: :odd?", "g: :none?", "g i"},          // a native, then a routine
    {"", "g: :modulo", "g: func [a b] [a * b]", "g i 3"},
    // Steps flat code picks inline, the value under them of another kind in turn: a
    // paren, a hash, a binary, a string; an index of 0, below the head or past the
    // tail; a step into an integer; fields of objects of other layouts (a large
    // one's found by a call), one missing; a map's text key; a path as an
    // operator's operand.
    {"", "b: [1 2 3]", "b: quote (4 5 6)", "b/2"},
    {"", "b: [1 2 3]", "b: make hash! [a 1 b 2]", "b/:i"},
    {"", "b: [1 2 3]", "b: #{0A0B0C}", "b/(i // 3 + 1)"},
    {"", "b: next [1 2 3]", "b: next \"abc\"", "b/(i - 2)"},
    {"", "b: [[1 2] [3 4]]", "b: [[1 2] 5]", "b/2/1"},
    {"", "b: [1 2]", "b: [1]", "1 + b/2"},
    {"", "b: reduce [make object! [v: 1]]",
     "b: reduce [make object! [a: 1 b: 2 c: 3 d: 4 e: 5 f: 6 g: 7 h: 8 j: 9 v: 10]]", "b/1/v"},
    {"", "b: reduce [make object! [v: 1]]", "b: reduce [make object! [w: 1]]", "b/1/v"},
    {"kk: \"k\"", "b: reduce [make map! [\"k\" 1]]", "b: reduce [make map! [\"K\" 2]]", "b/1/:kk"},
    {"", "b: [[1 2] [3 4]]", "b: [[1 2] [3 \"x\"]]", "b/1/2 * b/2/2"},
    // Sets in place, the same way: a string, a binary (a byte out of range), a field
    // of another layout, one spelt in another case, a callee written over a field.
    {"", "b: copy [0 0]", "b: copy \"ab\"", "b/1: #\"x\""},
    {"", "b: copy [0 0]", "b: copy #{0000}", "b/(i // 2 + 1): i * 100"},
    {"", "b: reduce [make object! [v: 0]]", "b: reduce [make object! [z: 1 v: 0]]", "b/1/v: i"},
    {"", "b: reduce [make object! [v: 0]]", "b: reduce [make object! [V: 0]]", "b/1/v: :append"},
    // Calls with refinements compiled, the callee changing: a native made a function,
    // a function of another shape or of the same, a method of an object of another
    // layout, a native without the refinement, a refinement named twice.
    {"", "g: :append", "g: func [s v /only] [reduce [v]]", "g/only out i"},
    {"", "g: func [a /r b] [either r [a + b] [a]]", "g: func [a /r b /q] [a * b]", "g/r i 2"},
    {"", "g: func [a /r b] [either r [a + b] [a]]", "g: func [x /r y] [x - y]", "g/r i 2"},
    {"p: make object! [m: func [x /t] [either t [x * 2] [x]]]", "o: make p []",
     "o: make object! [z: 0 m: func [x /t] [x + 1]]", "o/m/t i"},
    {"", "g: :copy", "g: :next", "g/part [1 2 3] 2"},
    {"", "g: func [a /r] [a]", "g: func [a /r /s] [a]", "g/r/r i"},
    {"", "d: 3", "d: 0", "i // d"},   // the operator's short cut, then its error
    {"", "lw: 'k", "lw: 5", "repeat (lw) 2 [k]"},   // a word the loop takes, then no word
    // Datatype predicates of a local tested in place: values of other kinds, a
    // function in the local, an op! now after it (a local's, a global's); none, a
    // bitset and a function compared by = and <>.
    {"tq: func [x y] [reduce [char? x bitset? x none? x y]]", "v: #\"a\"", "v: charset \"a\"",
     "tq v i"},
    {"tq: func [x y] [reduce [char? x y]]", "v: #\"a\"", "v: does [#\"b\"]", "tq :v i"},
    {"tq: func [x o] [char? x o 2]", "w: 1", "w: :+", "tq i :w"},
    {"tq: func [x] [reduce [char? x tg 1]]", "tg: 5", "tg: :+", "tq i"},
    {"tq: func [x y] [reduce [x = y x <> 'w]]", "v: none", "v: charset \"a\"", "tq v :v"},
};
// Where the use stands in a pass (%u), and what follows it (%f); %2 the second value.
constexpr const char* PLACES[] = {
    "r: %u append out r %f",
    "c2: 0 while [c2 < 2] [c2: c2 + 1 append out %u] %f",
    "c2: 0 while [c2: c2 + 1 append out %u c2 < 3] [] %f",
    "append out (%u) %f",
    "append out either i > 0 [%u] [0] %f",
    "append out fu %f",   // a compiled body called from the loop
    "c2: 0 while [c2 < 3] [c2: c2 + 1 if c2 = 2 [%2] append out %u] %f",
    "append out any [%u 0] %f",
    "append out either %u [c4: 0 while [c4 < 2] [c4: c4 + 1] c4] [0] %f",   // a condition of any type
    "foreach k2 [1 2] [append out %u] %f",   // the loop natives that take a word
    "repeat k2 3 [if k2 = 2 [continue] append out %u] %f",
    "bl: [1 2 3] forall bl [append out %u if 2 = length? bl [break]] %f",
    "foreach [k2 k3] [1 2 3 4] [append out k3 append out %u] %f",
    "append out repeat k2 2 [if k2 = 2 [%2] %u] %f",
    "append out case [i > 2 [%u] true [0]] %f",   // case, any and all as jumps
    "append out case [(c5: %u i > 3) [c5] odd? i [%2 %u]] %f",
    "append out all [true %u] %f",
    "append out any [none (%2 %u)] %f",
};
constexpr const char* AFTER[] = {
    "", "while [false] []", "c3: 0 while [c3 < 2] [c3: c3 + 1]", "(1 + 2)", "either true [3] [4]",
    "loop 1 [5]", "repeat k5 2 [k5]", "foreach k5 [1 2] [if k5 = 2 [break]]",
};
// Families 2 and 3: the use inside the constructs compiled as jumps of their own
// (switch's arms, value and default, each loop native's body, reduce's block,
// compose's parens), with break, continue, return and throw through them.
constexpr const char* JUMP_PLACES[] = {
    "append out switch i // 3 [0 [%u] 1 [0] 2 [%u 1]] %f",
    "append out switch/default %u [1 ['one] 2 ['two]] ['other] %f",
    "append out switch type? %u [integer! [1] block! [2] object! [3]] %f",
    "loop 2 [append out %u] %f",
    "repeat k2 2 [if k2 = 2 [%2] append out %u] %f",
    "foreach [k2 k3] [1 2 3] [append out %u] %f",
    "b2: [1 2] forall b2 [append out %u] %f",
    "c2: 0 until [c2: c2 + 1 append out %u c2 > 1] %f",
    "c2: 0 forever [c2: c2 + 1 if c2 > 2 [break] append out %u] %f",
    "append out reduce [%u i] %f",
    "append/only out reduce [1 (%2 %u)] %f",
    "append/only out compose [a (%u) [b] ()] %f",
    "repeat k2 3 [switch k2 [1 [continue] 2 [append out %u] 3 [break]]] %f",
    "append out repeat k2 3 [if k2 = 2 [break/return %u] k2] %f",
    "append out catch [foreach k2 [1 2] [if k2 = 2 [throw %u]]] %f",
    "append out fr2 %f",   // a return from a loop of a compiled body
};
constexpr const char* JUMP_WALKS[] = {
    "append out switch 1 [1 [%u]] %f",
    "append out switch/default 0 [1 [0]] [%u] %f",
    "append out switch %u [1 [0]] %f",
    "loop 1 [append out %u] %f",
    "repeat k2 1 [append out %u] %f",
    "foreach k2 [1] [append out %u] %f",
    "foreach [k2 k3] [1 2] [append out %u] %f",
    "b2: [1] forall b2 [append out %u] %f",
    "until [append out %u true] %f",
    "forever [append out %u break] %f",
    "append out reduce [1 %u] %f",
    "append out compose [1 (%u)] %f",
    "append out 1 + switch 1 [1 [%u]] %f",
    "append/only out reduce [case [true [%u]]] %f",
};

// The loop: %s the schedule, %b the rest of a pass.
constexpr const char* LOOPS[] = {
    "i: 0 loop 5 [i: i + 1 %s %b]",
    "repeat i 5 [%s %b]",
    "foreach i [1 2 3 4 5] [%s %b]",
    "i: 0 while [i < 5] [i: i + 1 %s %b]",
    "fb: func [] [%b] i: 0 loop 5 [i: i + 1 %s fb]",
    "ff: func [/local j] [j: 0 loop 3 [j: j + 1 i: i + 1 %s %b]] i: 0 ff ff",
    "fl: func [] [loop 1 [%b]] i: 0 loop 5 [i: i + 1 %s fl]",
    "i: 0 loop 2 [loop 3 [i: i + 1 %s %b]]",
    "i: 0 while [i: i + 1 %s %b i < 5] []",
    "fe: func [/local j] [foreach j [1 2 3 4 5] [i: j %s %b]] fe",
    "fr: func [n /local j] [repeat j n [i: j %s %b]] fr 2 fr 3",
    "fu2: func [/local j] [j: 0 until [j: j + 1 i: j %s %b j >= 5]] fu2",
    "fv: func [/local j] [j: 0 forever [j: j + 1 i: j %s %b if j >= 5 [break]]] fv",
    "fa: func [/local b5] [b5: [1 2 3 4 5] forall b5 [i: first b5 %s %b]] fa",
    "fsw: func [/local j] [repeat j 5 [i: j switch j // 2 [0 [%s %b] 1 [%s %b]]]] fsw",
    "fm: func [/local j k] [foreach [j k] [1 2 3 4 5 6 7 8 9 10] [i: k / 2 %s %b]] fm",
};
// When the word is set: %1 its first value, %2 its second.
constexpr const char* SCHEDULES[] = {
    "if i = 2 [%2]", "if i = 3 [%2]", "if i = 5 [%2]", "either odd? i [%1] [%2]", "%2", "if i > 2 [%2]",
};
// A hard spot before the place, in the same block: an expression flat code does
// not compile itself (a refinement call, a longer path, a set-path, a loop native
// that takes a word, a routine), handed to the general path alone while the code
// goes on after it. %u the use, whose change of arity moves where it ends.
constexpr const char* HARD_SPOTS[] = {
    "",
    "append/only out %u",
    "append out length? find/last [1 2 3 2] 2",
    "hq/p/v: i append out hq/p/v + 1",
    "append out hq/p/v %u",
    "hb/1: %u append out hb/1",
    "foreach x [1 2] [append out %u]",
    "repeat k 2 [append out k]",
    "append out none? %u",
    "h5: copy/part [1 2 3] 2 append out length? h5",
};

// Family 1: swaps after which the use raises an error, in the native or operator
// flat code calls or in the general path's step after a hand-over. LOCALS sets `ls`
// to 300 words, a recursive function's locals.
#define LOCALS "ls: collect [repeat n 300 [keep to word! rejoin [\"l\" n]]] "
constexpr Swapped FAULTS[] = {
    {"", "d: 3", "d: 0", "i // d"},        // the operator's short cut, then its error
    {"", "d: 3", "d: 0", "divide i d"},    // a native the code calls
    {"", "d: 3", "d: \"x\"", "d + 1"},     // an operand the short cut does not take
    {"", "d: 1", "d: \"a\"", "d > i"},     // a comparison refused
    {"", "d: 3", "unset 'd", "d"},
    {"", "b: [1 2 3 4 5]", "b: make object! [k: 5]", "b/:i"},   // a path's parent changed
    {"", "b: [1 2 3 4 5]", "b: 7", "b/2"},
    {"", "v: 1", "v: func [a [string!]] [a]", "v"},   // a word now a function or an op!
    {"", "v: 1", "v: does [1 // 0]", "v"},
    {"", "w: 1", "w: :+", "w"},
    {"", "g: func [a /r b] [a + b]", "g: func [a] [a]", "g/r i 5"},   // a refinement lost
    {"", "g: func [a] [a + 1]", "g: func [a [string!]] [a]", "g i"},   // a callee refusing
    {"", "o: make object! [m: func [] [1]]", "o: none", "o/m"},
    // A callee and a divisor changed by a call inside the expression that uses them.
    {"hh: func [] [if i > 2 [g: func [a /local z] [a] d: 0] 5]", "g: func [a] [a] d: 3", "d: 3",
     "g hh // d"},
    // A recursion through a walked block or a paren meets the value stack's reserve
    // at a call (its 300 locals fill the stack in a few hundred calls, well before
    // the general path's use of this process's native stack could end it).
    {LOCALS "rea: func compose [k /local (ls)] [any [k = 0 rea k - 1]]", "dn: 2", "dn: 100000",
     "rea dn"},
    {LOCALS "rca: func compose [k /local (ls)] [case [k = 0 [0] rca k - 1 [1]]]", "dn: 2",
     "dn: 100000", "rca dn"},
    {LOCALS "rpa: func compose [k /local (ls)] [1 (all [k > 0 rpa k - 1])]", "dn: 2", "dn: 100000",
     "rpa dn"},
};
#undef LOCALS
// Family 1: the use inside a block case, any or all walk (in a paren, a condition, an
// arm, another walk), and around it a paren, a conditional or a while as jumps.
constexpr const char* WALKS[] = {
    "append out any [%u 0] %f",
    "append out all [true %u] %f",
    "append out case [%u [1] true [0]] %f",
    "append out case [false [0] %u ['x]] %f",
    "append out (any [none %u]) %f",
    "(append out all [1 %u]) %f",
    "append out 1 + case [true [%u]] %f",
    "append out all [1 any [false %u]] %f",
    "append out case [any [%u] [1] true [2]] %f",
    "append out any [(%u)] %f",
    "append out either all [%u] [1] [2] %f",
    "c2: 0 while [all [c2 < 1 %u]] [c2: c2 + 1] append out c2 %f",
    "x: any [%u] append out x %f",
    "append out any [%u] + 1 %f",
    "append out any [case [true [%u]]] %f",
    "append out any [if i > 0 [%u]] %f",
    "append out any [false (%2 false) %u] %f",   // swapped inside the walk
    "append out either true [all [%u]] [0] %f",
};

// A family: what is swapped and where its use stands; the loops, the schedules,
// the hard spots and what follows the place are the same for both.
struct Family {
  std::span<const Swapped> swapped;
  std::span<const char* const> places;
};
constexpr Family FAMILIES[] = {
    {SWAPPED, PLACES}, {FAULTS, WALKS}, {SWAPPED, JUMP_PLACES}, {FAULTS, JUMP_WALKS}};

std::string replaced(std::string text, const char* mark, const std::string& by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, 2, by);
  return text;
}

// The program of a family the bytes choose, one byte a part (0 for a missing one).
std::string generate(const Family& family, const uint8_t* data, size_t size) {
  size_t next = 0;
  auto choose = [&](size_t count) { return next < size ? data[next++] % count : 0; };
  const Swapped& swapped = family.swapped[choose(family.swapped.size())];
  std::string place = family.places[choose(family.places.size())];
  std::string after = AFTER[choose(std::size(AFTER))];
  std::string loop = LOOPS[choose(std::size(LOOPS))];
  std::string schedule = SCHEDULES[choose(std::size(SCHEDULES))];
  std::string hard = replaced(HARD_SPOTS[choose(std::size(HARD_SPOTS))], "%u", swapped.use);
  schedule = replaced(replaced(schedule, "%1", swapped.first), "%2", swapped.second);
  std::string pass = replaced(replaced(replaced(place, "%u", swapped.use), "%f", after), "%2",
                              swapped.second);
  loop = replaced(replaced(loop, "%s", schedule), "%b", hard + " " + pass);
  return std::string(swapped.definitions) +
         " hq: make object! [p: make object! [v: 3]] hb: copy [0] " + swapped.first +
         " fu: func [] [" + swapped.use + "] fr2: func [/local k] [foreach k [1 2 3] [if k = 2 "
         "[return " + swapped.use + "]] 0] out: copy [] " + loop + " out";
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

// Whether the input is a generated program: a stack overflow is then a finding,
// compared like any other error.
bool generated = false;

// The outcome of one run of loaded code: "=" and the molded value, "!" and the
// error's report, or "-" for a run not to compare.
std::string run(const Cell& code) {
  Cell result = values::unset;
  interpreter::eval_budget = EXPRESSIONS_PER_INPUT;
  uint64_t refused = platform::pages_refused();
  bool done = fuzz::run_checked([&] { result = interpreter::do_block(&code); });
  bool cut_short = interpreter::eval_budget <= 0 || fuzz::met_memory_limit(refused);
  interpreter::eval_budget = -1;
  std::string outcome;
  if (done) {
    outcome = "=" + text_of(result, false);
  } else {
    Cell error = exits::value;
    fuzz::run_checked([&] { error::settle(&error); });
    outcome = "!" + text_of(error, true);
  }
  if (cut_short || (!generated && (outcome.find("stack-overflow") != std::string::npos ||
                                    outcome.find("stack overflow") != std::string::npos)))
    return "-";
  return outcome;
}

// Forks a child that runs the code on the general path and writes its outcome to
// a pipe; answers the pipe's reading end and the child's id. This and the wait for
// the child are not instrumented for coverage: the child's id differs from run to
// run, and how often the waits are interrupted depends on the clock (libFuzzer's
// timer), so what libFuzzer would learn from their branches and comparisons would
// make two runs of one seed keep different inputs.
[[clang::no_sanitize("coverage")]] pid_t start_general_run(const Cell& code, int* reading) {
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

[[clang::no_sanitize("coverage")]] std::string finish_general_run(pid_t child, int reading) {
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
  start_runtime(__builtin_frame_address(0));
  if (size > (1u << 16)) return 0;
  generated = size > 0 && data[0] < std::size(FAMILIES);
  std::string text = generated ? generate(FAMILIES[data[0]], data + 1, size - 1) : std::string();
  Cell code = values::none;
  auto loaded = [&] {
    if (generated) lexer::load_utf8(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &code);
    else lexer::load_utf8(data, uint32_t(size), &code);
  };
  if (!fuzz::run_checked(loaded)) return 0;
  if (generated) give_loops_back(true);
  int reading = -1;
  pid_t child = start_general_run(code, &reading);
  std::string usual = run(code);
  std::string general = finish_general_run(child, reading);
  if (generated) give_loops_back(false);
  if (usual == "-" || general == "-" || usual == general) return 0;
  std::fprintf(stderr, "the two paths differ\n%s%s--- short paths:\n%s\n--- general path:\n%s\n",
               generated ? "--- the generated program:\n" : "", generated ? (text + "\n").c_str() : "",
               usual.c_str(), general.c_str());
  std::abort();
}
