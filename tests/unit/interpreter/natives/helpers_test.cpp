// The library helpers served natively (rejoin, split, empty?, first .. fifth,
// last, extract, sum, mod, modulo, the conversion shortcuts) against their Zol definitions, which the library keeps
// unevaluated as the reference: the definitions are read from the library's
// source into an object of their own (where they call each other, not the
// natives), and every case runs once with the natives and once bound to that
// object. Both must give the same value, or the same error (type, id, arguments
// and the function it names as its place). The cases are tables of arguments of every kind the specs admit and
// some they refuse, all pairs of a pool of numbers and every odd value against
// a number and itself for mod and modulo, and random numbers and blocks.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace zol {
namespace {

// Builds `reference` and the comparison helpers once per process.
void load_reference() {
  // Process-wide flag so the library is loaded and the reference object built only once. Every
  // test in the binary shares the interpreter state left by the first call.
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  // ZOL_SOURCE_DIR is supplied at build time, and the library files are read from its library
  // directory.
  std::string setup = "library-dir: \"" + std::string(ZOL_SOURCE_DIR) + "/library/\"\n";
  // For each library file, the Zol code collects the block after each `comment` word, which holds
  // the reference definitions, and makes an object of them so they bind to each other.
  // helper-outcome molds either the value with its type or the error's type, id, arguments and
  // place. helper-differences runs a fresh deep copy of each case natively and another bound to
  // the reference, and keeps the cases whose outcomes differ.
  setup += R"zol(
    reference: context [
        source: copy []
        foreach name [base general helpers series conversions] [
            code: load to-file rejoin [library-dir name ".zol"]
            while [code: find code 'comment] [
                if block? second code [append source second code]
                code: next code
            ]
        ]
    ]
    reference: make object! reference/source

    ; A value as the comparison sees it, or an error by its type, id, arguments and
    ; the function it names as its place.
    helper-outcome: func [code /local r] [
        either error? set/any 'r try [do code] [
            mold/all reduce [
                'error r/type r/id get/any in r 'arg1 get/any in r 'arg2 get/any in r 'arg3
                get/any in r 'where
            ]
        ] [
            mold/all reduce [type? get/any 'r get/any 'r]
        ]
    ]

    ; The cases whose outcomes differ, each with both outcomes.
    helper-differences: func [cases /local found native defined] [
        found: copy []
        foreach code cases [
            native: helper-outcome copy/deep code
            defined: helper-outcome bind copy/deep code reference
            if native <> defined [append/only found reduce [code native defined]]
        ]
        found
    ]

    conversion-words: [
        to-bitset to-binary to-block to-char to-email to-file to-float to-get-path
        to-get-word to-hash to-integer to-issue to-lit-path to-lit-word to-logic to-map
        to-none to-pair to-paren to-path to-percent to-refinement to-set-path to-set-word
        to-string to-tag to-time to-typeset to-tuple to-unset to-url to-word to-image
        to-date to-money to-ref to-point2D to-point3D
    ]

    ; Values of every kind, each written as code giving it.
    helper-pool: [
        0 1 -1 7 -7 3 2147483647 -2147483648 0.0 -0.0 1.5 -2.5 0.1 1e300 -1e-300 1e15
        50% -25% $1.50 -$3 USD$2 #"a" #"^@" 1x2 -3x4 0x0 1.2.3 255.0.7 10:20:30 -0:00:05
        1-Jan-2000 none true "abc" "" [] [1 2] (tail [1 2]) %f http://a <t> a@b.c 'w #i
        #{0102} (make vector! [1 2 3]) (make vector! [1.5 -2.5]) (make map! [a 1])
        (make map! []) (make bitset! "ab") (1, 2) (1, 2, 3) (make image! 2x1) @r
    ]
  )zol";
  // The trailing 'ready confirms the whole setup evaluated through to its end without raising.
  ASSERT_EQ(test::eval(setup + "\n'ready"), "ready");
}

// Evaluates code that builds a block of cases and answers the differences found.
std::string differences(const std::string& cases) {
  // `cases` must be Zol code that evaluates to a block of code blocks. The answer "[]" means every
  // case gave the same outcome both ways.
  load_reference();
  return test::eval("helper-differences " + cases);
}

// Compares each native's spec with the reference definition's spec cut at /local, or taken whole
// when there is none, because locals are not part of the interface. Any name whose specs differ is
// kept and shows up in the result.
TEST(LibraryNatives, SpecsAreTheDefinitions) {
  load_reference();
  EXPECT_EQ(test::eval(R"zol(
    collect [
        foreach name append [
            rejoin split empty? first second third fourth fifth last extract sum mod modulo
        ] conversion-words [
            defined: spec-of get in reference name
            defined: copy/part defined any [find defined /local tail defined]
            unless defined = spec-of get name [keep name]
        ]
    ]
  )zol"),
            "[]");
}

// Each accessor on every pool value and with its argument missing, plus heads moved by next and
// tail, a six-part tuple and a date with a time.
TEST(LibraryNatives, PositionalAccessAndEmptiness) {
  EXPECT_EQ(differences(R"zol(collect [
      foreach word [first second third fourth fifth last empty?] [
          foreach value helper-pool [keep/only reduce [word value]]
          keep/only reduce [word]
      ]
      keep/only [first next [1 2]]
      keep/only [last next "ab"]
      keep/only [empty? tail "ab"]
      keep/only [fifth 1.2.3.4.5.6]
      keep/only [third 1-Feb-2003/4:05:06]
  ])zol"),
            "[]");
}

// Covers argument kinds, errors inside the block, and return, exit, throw and break leaving from
// inside it. compose/only splices each block after a prelude that gives values to i, s, t, f, u,
// u2 and big, with `t` left past the tail of the cleared `s`. random/seed 7 makes the 300 random
// blocks the same on every run.
TEST(LibraryNatives, Rejoin) {
  EXPECT_EQ(differences(R"zol(collect [
      foreach block [
          [] ["a" 1 2] [1 2 3] [[a] "b" 3] [#{01} 2 "c"] [#{01} 1.5] [%f "x"] [<t> 1]
          [none "x"] ['w "x"] [1x2 3] ["a" [b c]] [1 / 0 "x"] [() "a"] ["a" ()]
          [(make map! [a 1]) "x"] [(make vector! [1 2]) 3] [(make vector! [1 2]) "x"]
          [a@b.c "x"] [http://a "/b"] [#"a" #"b"] [$1 2] ["a" (tail [1 2])]
      ] [keep/only reduce ['rejoin block]]
      keep/only [rejoin "a"]
      keep/only [rejoin]
      keep/only [f: func [] [rejoin ["a" return 1] 2] f]
      keep/only [f: func [] [rejoin ["a" exit] 2] f]
      keep/only [f: func [] [rejoin ["a" throw 3] 2] catch [f]]
      keep/only [loop 1 [rejoin ["a" break] 2]]
      keep/only [rejoin [(next "abc") 1 "-" 2.5]]
      keep/only [rejoin [(tail "abc") "d"]]
      keep/only [rejoin ["naïve " "café" 1]]
      keep/only [rejoin ["a" "€" #"ü" <b> %f]]
      keep/only [rejoin [@r "x"]]
      keep/only [rejoin [[] 1 "a"]]
      keep/only [rejoin [(make hash! [1]) 2]]
      keep/only [s: "ab" rejoin [s s]]
      ; Blocks of plain values (literals, words holding values, get-words, integer
      ; operators), which are joined without a reduce of their own, and blocks
      ; that only start so.
      foreach value helper-pool [
          keep/only reduce [to set-word! 'v value 'rejoin [v "-" 12 v]]
          keep/only reduce [to set-word! 'v value 'rejoin [:v v * 2 "x"]]
      ]
      foreach block [
          ["a" i * 2 "-" i + 1 i - 10] [i * 2 "a"] [i] [-2147483648 "x" 0 -1]
          [2147483647 + 1 "x"] ["x" i * 2147483647] [1 < 2 "x"] ["x" i = 7 i] [1 + 2 * 3]
          [i * 2.5 "x"] ["x" i + i2] ["a" + 1] [+ 1 "a"] ["a" 1 +] ["a" no-such-word]
          ["a" unset-word] [f "x"] ["a" f] ["a" (1 + 1)] [x: 1 "a"] ["a" :f] ["a" :add 1]
          [s t] [t 1 s] [w 1] [u "€" 12] ["a" "😀" -5 "é"] [u2 i u2] ["é" 1] [big 1 big]
          [1 2 3 4 5 6 7 8 9 10 11 12] [%f i "x"] [<t> i] [a@b.c i] [#{01} i "x"] [[] i]
          [none i] [1.5 i "x"] [#"a" i] ["a" 'w i] ["a" i2 i * i2]
          [
              "a"
              i
          ]
      ] [
          keep/only compose/only [
              i: 7 i2: -3 s: "abc" t: skip s 2 clear s unset 'unset-word
              f: func [] ["f"] u: "ü" u2: next "x€y" big: append/dup copy "" "ab" 3000
              rejoin (block)
          ]
      ]
      keep/only [f: func [] [rejoin [i: 1 "a" return i] 2] f]
      random/seed 7
      loop 300 [
          block: copy []
          loop random 4 [append/only block random/only helper-pool]
          keep/only reduce ['rejoin block]
      ]
  ])zol"),
            "[]");
}

// Texts of every width (1-, 2- and 4-byte characters) and type, heads inside and
// past the tail, delimiters at the start, at the end and side by side, letter case
// (matched without it, as find does), and the arguments the spec refuses.
TEST(LibraryNatives, Split) {
  // Every text crossed with every delimiter in the table. Text and delimiter kinds include chars,
  // strings, charsets and their complements, a head at the tail, and refused types.
  EXPECT_EQ(differences(R"zol(collect [
      foreach text [
          "" "a,b" ",a,,b," "abc" "a--b--" "ABCabc" "a b^/c" %a/b/c http://x.y/z <a,b>
          "naïve café" (next "a,b") (tail "a,b") a@b.c @r 1 none [1 2] #{2C012C}
          "a€b€€c€" "€a,b€" "x😀y😀😀" "😀,€,a" (skip "€,a,b" 2) "aXbxcX" "ÉtéÉTÉ"
          "--" "-" ",,," (skip "a,b,c" 4) #"," 'word
      ] [
          foreach dlm [
              #"," "," "--" "" #"A" "b" (charset ",/") #" " "ab" "é" (tail ",") 1 none %/
              #"€" "€" "😀" #"😀" "€b" #"x" "X" "é" #"É" (charset "€😀,") (next ",-")
              (complement charset "abc,") <a> #{2C} 'w
          ] [keep/only reduce ['split text dlm]]
      ]
      ; A head left past the tail by a removal, and a delimiter that is the text.
      keep/only [s: copy "a,b,c" t: skip s 4 clear next s split t ","]
      keep/only [s: copy "a,b" split s s]
      keep/only [s: copy "a,b" split next s next s]
  ])zol"),
            "[]");
}

// Random texts over an alphabet of delimiters, letters of both cases and wide
// characters, against random delimiters of each kind.
TEST(LibraryNatives, SplitRandom) {
  // The fixed seed 13 keeps the 400 cases reproducible. About one text in four starts at a random
  // skip. Each delimiter is a single character, a short text, a charset or a complemented charset
  // drawn from the same alphabet.
  EXPECT_EQ(differences(R"zol(collect [
      random/seed 13
      alphabet: ",;-aAbB€😀 "
      pick-text: func [n /local t] [
          t: copy ""
          loop n [append t random/only alphabet]
          t
      ]
      loop 400 [
          text: pick-text random 12
          if 1 = random 4 [text: skip text random length? text]
          dlm: random/only reduce [
              random/only alphabet
              pick-text random 3
              charset pick-text random 3
              complement charset pick-text random 4
          ]
          keep/only reduce ['split text dlm]
      ]
  ])zol"),
            "[]");
}

// Each series with widths 1, 3, 0 and 10, with indexes 2, -1 and 9, and with /into on a block, a
// string and a block at its tail. It also covers non-block targets and wrong argument types.
TEST(LibraryNatives, Extract) {
  EXPECT_EQ(differences(R"zol(collect [
      foreach series [
          [] [1 2 3 4 5] [a [b] "c" 1.5 none] (next [1 2 3]) (tail [1 2]) "abcdef" %a/b/c
          #{010203} (make vector! [1 2 3 4]) (make vector! [1.5 2.5 3.5]) (make hash! [a 1 b 2])
          (to paren! [1 2 3]) http://a/b <a b> a@b.c @ref 'a/b/c (make image! 2x2) [
              1
              2 3
          ]
      ] [
          foreach width [1 3 0 10] [
              keep/only reduce ['extract series width]
              foreach pos [2 -1 9] [keep/only reduce ['extract/index series width pos]]
              foreach into [[] "" (tail [x])] [
                  keep/only reduce ['extract/into series width into]
                  keep/only reduce ['extract/into/index series width into 2]
              ]
          ]
      ]
      foreach into [#{} (make hash! []) (make vector! [])] [
          keep/only reduce ['extract/into [1 2 3] 2 into]
          keep/only reduce ['extract/into "abc" 2 into]
      ]
      keep/only [extract 1 2]
      keep/only [extract [1 2] "a"]
  ])zol"),
            "[]");
}

// Includes the 32-bit integer limits plus and minus one, mixed numeric types, empty and moved
// series, and functions and unset values in the block. The seeded random loop adds 100 pool-drawn
// blocks and 100 numeric triples.
TEST(LibraryNatives, Sum) {
  EXPECT_EQ(differences(R"zol(collect [
      foreach values [
          [] [1 2 3] [1 2.5] [1.5 2] [$1 2] [2147483647 1] [-2147483648 -1] [2147483647 -1]
          ["a" 1] [a b] [1x2 3] [1:00 2] [none] [#"a" 1] [10% 1] [1.2.3 1] [[1] [2]]
          (make vector! [1 2 3]) (make vector! [1.5 2.5]) (make vector! []) (make hash! [1 2])
          (to paren! [1 2]) (next [1 2 3]) (tail [1 2]) (reduce [1 does [2]])
          (reduce [1 :add]) (reduce [1 ()]) (reduce [1 :+]) (reduce [1 func [x] [x]])
      ] [keep/only reduce ['sum values]]
      keep/only [sum "abc"]
      random/seed 5
      loop 100 [
          block: copy []
          loop random 5 [append/only block random/only helper-pool]
          keep/only reduce ['sum block]
          keep/only reduce ['sum reduce [random 1000 random 1000.0 random 2147483647]]
      ]
  ])zol"),
            "[]");
}

// Each shortcut on every value of the pool, and on none given at all.
TEST(LibraryNatives, ConversionShortcuts) {
  // Every shortcut on every pool value, with no argument, on a numeric string and on a block. It
  // also covers a function argument and a chained conversion.
  EXPECT_EQ(differences(R"zol(collect [
      foreach word conversion-words [
          foreach value helper-pool [keep/only reduce [word value]]
          keep/only reduce [word]
          keep/only reduce [word "12"]
          keep/only reduce [word [1 2]]
      ]
      keep/only [to-integer :add]
      keep/only [to-string to-word "ab"]
  ])zol"),
            "[]");
}

// All 484 ordered pairs of the 22 numbers for both words, each pool value against 3 and -7 and
// against itself, and the `//` operator. Seed 11 gives 200 random pairs whose divisor can be zero.
TEST(LibraryNatives, ModAndModulo) {
  EXPECT_EQ(differences(R"zol(collect [
      numbers: [
          0 1 -1 7 -7 3 2147483647 -2147483648 0.0 -0.0 1.5 -2.5 0.1 1e300 -1e-300 50%
          $1.50 -$3 #"a" 10:20:30 1x2 1.2.3
      ]
      foreach word [mod modulo] [
          foreach a numbers [foreach b numbers [keep/only reduce [word a b]]]
          foreach value helper-pool [
              keep/only reduce [word value 3]
              keep/only reduce [word -7 value]
              keep/only reduce [word value value]
          ]
      ]
      keep/only [7 // 3]
      keep/only [-7 // 3]
      keep/only [7 // 0]
      random/seed 11
      loop 200 [
          a: random/only reduce [random 1000 - 500 (random 2000.0) - 1000.0
                                  random 2147483647 negate random 2147483647 0.1 * random 30]
          b: random/only reduce [random 20 - 10 (random 20.0) - 10.0 random 2147483647
                                  negate random 2147483647 0.1 * random 30 0]
          keep/only reduce ['mod a b]
          keep/only reduce ['modulo a b]
      ]
  ])zol"),
            "[]");
}

}  // namespace
}  // namespace zol
