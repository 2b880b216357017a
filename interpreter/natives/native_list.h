// The natives in their fixed order, each written once, with the native signature
// they all share.
//
// A native is known by its 1-based position in this list (the bootstrap text gives
// each native's spec under its name, and start-up looks the name up here).
//
// ZOL_NATIVES(NATIVE, STAND_IN) lists them as
//     NATIVE(ID, "name", function, REFINEMENT...)
// for a native that is built and STAND_IN(ID, "name") for one that is not yet (it
// raises not-done). From each row:
// - natives.cpp makes the table entry binding the position to the C++ function,
//   and the index constant ID (N_IF is 1) that code naming a particular native
//   uses instead of counting;
// - natives_internal.h declares the function, `void function(NativeCall call)`,
//   and numbers the REFINEMENT constants from 0 in the row's order, one unnamed
//   enum per native.
// The refinements are the spec's, in spec order (/local excluded), each named by
// the native's name and the refinement's in capitals with '-' as '_' and '?' as
// "_Q" (`/default` of `switch` is SWITCH_DEFAULT). Start-up checks every row against
// its spec by those names, so a row and its spec cannot drift apart.
//
// The signature, `void function(NativeCall call)` (runtime/core/native_call.h): a
// native reads its arguments through the view of its call. `call.arg(i)` is the
// i-th fixed argument, `call.used(R)` tells whether the call used refinement R,
// `call.refinement_arg(R)` is R's first argument (nullptr when unused;
// `call.refinement_value(R)` gives none instead). The argument types have been
// checked against the spec. A native returns by leaving its result in the frame's
// first cell, `call.arg(0)`: `call.result(value)`, a write through `call.arg(0)`,
// or a block run into the frame (interpreter::run_block). break, continue, return,
// exit and throw leave a pending exit instead (runtime/core/exits.h); errors raise.
#pragma once

#define ZOL_NATIVES(NATIVE, STAND_IN) \
  NATIVE(N_IF, "if", if_) \
  NATIVE(N_UNLESS, "unless", unless) \
  NATIVE(N_EITHER, "either", either) \
  NATIVE(N_ANY, "any", any) \
  NATIVE(N_ALL, "all", all) \
  NATIVE(N_WHILE, "while", while_) \
  NATIVE(N_UNTIL, "until", until) \
  NATIVE(N_LOOP, "loop", loop) \
  NATIVE(N_REPEAT, "repeat", repeat) \
  NATIVE(N_FOREVER, "forever", forever) \
  NATIVE(N_FOREACH, "foreach", foreach) \
  NATIVE(N_FORALL, "forall", forall) \
  NATIVE(N_REMOVE_EACH, "remove-each", remove_each) \
  NATIVE(N_FUNC, "func", func) \
  NATIVE(N_FUNCTION, "function", function) \
  NATIVE(N_DOES, "does", does) \
  NATIVE(N_HAS, "has", has) \
  NATIVE(N_SWITCH, "switch", switch_, SWITCH_DEFAULT) \
  NATIVE(N_CASE, "case", case_, CASE_ALL) \
  NATIVE(N_DO, "do", do_, DO_EXPAND, DO_ARGS, DO_NEXT, DO_TRACE) \
  NATIVE(N_GET, "get", get, GET_ANY, GET_CASE) \
  NATIVE(N_SET, "set", set, SET_ANY, SET_CASE, SET_ONLY, SET_SOME) \
  NATIVE(N_PRINT, "print", print) \
  NATIVE(N_PRIN, "prin", prin) \
  NATIVE(N_EQUAL_Q, "equal?", equal_q) \
  NATIVE(N_NOT_EQUAL_Q, "not-equal?", not_equal_q) \
  NATIVE(N_STRICT_EQUAL_Q, "strict-equal?", strict_equal_q) \
  NATIVE(N_LESSER_Q, "lesser?", lesser_q) \
  NATIVE(N_GREATER_Q, "greater?", greater_q) \
  NATIVE(N_LESSER_OR_EQUAL_Q, "lesser-or-equal?", lesser_or_equal_q) \
  NATIVE(N_GREATER_OR_EQUAL_Q, "greater-or-equal?", greater_or_equal_q) \
  NATIVE(N_SAME_Q, "same?", same_q) \
  NATIVE(N_NOT, "not", not_) \
  NATIVE(N_TYPE_Q, "type?", type_q, TYPE_Q_WORD) \
  NATIVE(N_REDUCE, "reduce", reduce, REDUCE_INTO) \
  NATIVE(N_COMPOSE, "compose", compose, COMPOSE_DEEP, COMPOSE_ONLY, COMPOSE_INTO) \
  NATIVE(N_STATS, "stats", stats, STATS_SHOW, STATS_INFO) \
  NATIVE(N_BIND, "bind", bind, BIND_COPY) \
  NATIVE(N_IN, "in", in) \
  NATIVE(N_PARSE, "parse", parse, PARSE_CASE, PARSE_PART, PARSE_TRACE) \
  NATIVE(N_UNION, "union", union_, UNION_CASE, UNION_SKIP) \
  NATIVE(N_INTERSECT, "intersect", intersect, INTERSECT_CASE, INTERSECT_SKIP) \
  NATIVE(N_UNIQUE, "unique", unique, UNIQUE_CASE, UNIQUE_SKIP) \
  NATIVE(N_DIFFERENCE, "difference", difference, DIFFERENCE_CASE, DIFFERENCE_SKIP) \
  NATIVE(N_EXCLUDE, "exclude", exclude, EXCLUDE_CASE, EXCLUDE_SKIP) \
  NATIVE(N_COMPLEMENT_Q, "complement?", complement_q) \
  NATIVE(N_DEHEX, "dehex", dehex) \
  NATIVE(N_ENHEX, "enhex", enhex) \
  NATIVE(N_NEGATIVE_Q, "negative?", negative_q) \
  NATIVE(N_POSITIVE_Q, "positive?", positive_q) \
  NATIVE(N_MAX, "max", max) \
  NATIVE(N_MIN, "min", min) \
  NATIVE(N_SHIFT, "shift", shift, SHIFT_LEFT, SHIFT_LOGICAL) \
  NATIVE(N_TO_HEX, "to-hex", to_hex, TO_HEX_SIZE) \
  NATIVE(N_SINE, "sine", sine, SINE_RADIANS) \
  NATIVE(N_COSINE, "cosine", cosine, COSINE_RADIANS) \
  NATIVE(N_TANGENT, "tangent", tangent, TANGENT_RADIANS) \
  NATIVE(N_ARCSINE, "arcsine", arcsine, ARCSINE_RADIANS) \
  NATIVE(N_ARCCOSINE, "arccosine", arccosine, ARCCOSINE_RADIANS) \
  NATIVE(N_ARCTANGENT, "arctangent", arctangent, ARCTANGENT_RADIANS) \
  NATIVE(N_ARCTANGENT2, "arctangent2", arctangent2, ARCTANGENT2_RADIANS) \
  NATIVE(N_NAN_Q, "NaN?", nan_q) \
  NATIVE(N_LOG_2, "log-2", log_2) \
  NATIVE(N_LOG_10, "log-10", log_10) \
  NATIVE(N_LOG_E, "log-e", log_e) \
  NATIVE(N_EXP, "exp", exp) \
  NATIVE(N_SQUARE_ROOT, "square-root", square_root) \
  NATIVE(N_CONSTRUCT, "construct", construct, CONSTRUCT_WITH, CONSTRUCT_ONLY) \
  NATIVE(N_VALUE_Q, "value?", value_q) \
  NATIVE(N_TRY, "try", try_, TRY_ALL, TRY_KEEP) \
  NATIVE(N_UPPERCASE, "uppercase", uppercase, UPPERCASE_PART) \
  NATIVE(N_LOWERCASE, "lowercase", lowercase, LOWERCASE_PART) \
  NATIVE(N_AS_PAIR, "as-pair", as_pair) \
  NATIVE(N_AS_POINT2D, "as-point2D", as_point2d) \
  NATIVE(N_AS_POINT3D, "as-point3D", as_point3d) \
  NATIVE(N_AS_MONEY, "as-money", as_money) \
  NATIVE(N_BREAK, "break", break_, BREAK_RETURN) \
  NATIVE(N_CONTINUE, "continue", continue_) \
  NATIVE(N_EXIT, "exit", exit) \
  NATIVE(N_RETURN, "return", return_) \
  NATIVE(N_THROW, "throw", throw_, THROW_NAME) \
  NATIVE(N_CATCH, "catch", catch_, CATCH_NAME) \
  NATIVE(N_EXTEND, "extend", extend, EXTEND_CASE) \
  NATIVE(N_DEBASE, "debase", debase, DEBASE_BASE) \
  NATIVE(N_TO_LOCAL_FILE, "to-local-file", to_local_file, TO_LOCAL_FILE_FULL) \
  NATIVE(N_WAIT, "wait", wait, WAIT_ALL) \
  NATIVE(N_CHECKSUM, "checksum", checksum_, CHECKSUM_WITH) \
  NATIVE(N_UNSET, "unset", unset) \
  NATIVE(N_NEW_LINE, "new-line", new_line, NEW_LINE_ALL, NEW_LINE_SKIP) \
  NATIVE(N_NEW_LINE_Q, "new-line?", new_line_q) \
  NATIVE(N_ENBASE, "enbase", enbase, ENBASE_BASE) \
  NATIVE(N_CONTEXT_Q, "context?", context_q) \
  NATIVE(N_SET_ENV, "set-env", set_env) \
  NATIVE(N_GET_ENV, "get-env", get_env) \
  NATIVE(N_LIST_ENV, "list-env", list_env) \
  NATIVE(N_NOW, "now", now, NOW_YEAR, NOW_MONTH, NOW_DAY, NOW_TIME, NOW_ZONE, NOW_DATE, \
         NOW_WEEKDAY, NOW_YEARDAY, NOW_PRECISE, NOW_UTC) \
  NATIVE(N_SIGN_Q, "sign?", sign_q) \
  NATIVE(N_AS, "as", as) \
  NATIVE(N_CALL, "call", call, CALL_WAIT, CALL_SHOW, CALL_CONSOLE, CALL_SHELL, CALL_INPUT, \
         CALL_OUTPUT, CALL_ERROR) \
  NATIVE(N_ZERO_Q, "zero?", zero_q) \
  NATIVE(N_SIZE_Q, "size?", size_q) \
  NATIVE(N_BROWSE, "browse", browse) \
  NATIVE(N_COMPRESS, "compress", compress) \
  NATIVE(N_DECOMPRESS, "decompress", decompress, DECOMPRESS_SIZE) \
  NATIVE(N_RECYCLE, "recycle", recycle, RECYCLE_ON, RECYCLE_OFF) \
  NATIVE(N_TRANSCODE, "transcode", transcode, TRANSCODE_NEXT, TRANSCODE_ONE, TRANSCODE_PRESCAN, \
         TRANSCODE_SCAN, TRANSCODE_PART, TRANSCODE_INTO, TRANSCODE_TRACE) \
  NATIVE(N_APPLY, "apply", apply, APPLY_ALL, APPLY_SAFER) \
  NATIVE(N_ROUTINE, "routine", routine_) \
  NATIVE(N_REJOIN, "rejoin", rejoin) \
  NATIVE(N_SPLIT, "split", split) \
  NATIVE(N_EMPTY_Q, "empty?", empty_q) \
  NATIVE(N_FIRST, "first", first) \
  NATIVE(N_SECOND, "second", second) \
  NATIVE(N_THIRD, "third", third) \
  NATIVE(N_FOURTH, "fourth", fourth) \
  NATIVE(N_FIFTH, "fifth", fifth) \
  NATIVE(N_LAST, "last", last) \
  NATIVE(N_EXTRACT, "extract", extract, EXTRACT_INDEX, EXTRACT_INTO) \
  NATIVE(N_SUM, "sum", sum) \
  NATIVE(N_MOD, "mod", mod) \
  NATIVE(N_MODULO, "modulo", modulo) \
  NATIVE(N_TO_BITSET, "to-bitset", to_bitset) \
  NATIVE(N_TO_BINARY, "to-binary", to_binary) \
  NATIVE(N_TO_BLOCK, "to-block", to_block) \
  NATIVE(N_TO_CHAR, "to-char", to_char) \
  NATIVE(N_TO_EMAIL, "to-email", to_email) \
  NATIVE(N_TO_FILE, "to-file", to_file) \
  NATIVE(N_TO_FLOAT, "to-float", to_float) \
  NATIVE(N_TO_GET_PATH, "to-get-path", to_get_path) \
  NATIVE(N_TO_GET_WORD, "to-get-word", to_get_word) \
  NATIVE(N_TO_HASH, "to-hash", to_hash) \
  NATIVE(N_TO_INTEGER, "to-integer", to_integer) \
  NATIVE(N_TO_ISSUE, "to-issue", to_issue) \
  NATIVE(N_TO_LIT_PATH, "to-lit-path", to_lit_path) \
  NATIVE(N_TO_LIT_WORD, "to-lit-word", to_lit_word) \
  NATIVE(N_TO_LOGIC, "to-logic", to_logic) \
  NATIVE(N_TO_MAP, "to-map", to_map) \
  NATIVE(N_TO_NONE, "to-none", to_none) \
  NATIVE(N_TO_PAIR, "to-pair", to_pair) \
  NATIVE(N_TO_PAREN, "to-paren", to_paren) \
  NATIVE(N_TO_PATH, "to-path", to_path) \
  NATIVE(N_TO_PERCENT, "to-percent", to_percent) \
  NATIVE(N_TO_REFINEMENT, "to-refinement", to_refinement) \
  NATIVE(N_TO_SET_PATH, "to-set-path", to_set_path) \
  NATIVE(N_TO_SET_WORD, "to-set-word", to_set_word) \
  NATIVE(N_TO_STRING, "to-string", to_string) \
  NATIVE(N_TO_TAG, "to-tag", to_tag) \
  NATIVE(N_TO_TIME, "to-time", to_time) \
  NATIVE(N_TO_TYPESET, "to-typeset", to_typeset) \
  NATIVE(N_TO_TUPLE, "to-tuple", to_tuple) \
  NATIVE(N_TO_UNSET, "to-unset", to_unset) \
  NATIVE(N_TO_URL, "to-url", to_url) \
  NATIVE(N_TO_WORD, "to-word", to_word) \
  NATIVE(N_TO_IMAGE, "to-image", to_image) \
  NATIVE(N_TO_DATE, "to-date", to_date) \
  NATIVE(N_TO_MONEY, "to-money", to_money) \
  NATIVE(N_TO_REF, "to-ref", to_ref) \
  NATIVE(N_TO_POINT2D, "to-point2D", to_point2d) \
  NATIVE(N_TO_POINT3D, "to-point3D", to_point3d)
