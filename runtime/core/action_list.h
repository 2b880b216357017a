// The actions in slot order, each written once, with their refinements.
//
// ZOL_ACTIONS(ACTION, NO_ENTRY) lists them as
//     ACTION(SLOT, "name", entry, REFINEMENT...)
// for an action with a stack-level entry (the function actions::entry, the one
// native signature of runtime/core/native_call.h) and NO_ENTRY(SLOT, "name") for a
// slot that action! values cannot call (set-path: path assignment goes through
// eval-path with a value to set). From each row actions.h declares the entry and
// numbers its REFINEMENT constants from 0, actions.cpp fills the table of entries
// by slot, and start-up binds the name to the slot. The refinement constants
// follow the natives' rule (native_list.h): the action's name and the refinement's
// in capitals, '-' as '_', in spec order, and start-up checks them against the
// spec.
#pragma once

#define ZOL_ACTIONS(ACTION, NO_ENTRY) \
  ACTION(A_MAKE, "make", make) \
  ACTION(A_RANDOM, "random", random, RANDOM_SEED, RANDOM_SECURE, RANDOM_ONLY) \
  ACTION(A_REFLECT, "reflect", reflect) \
  ACTION(A_TO, "to", to) \
  ACTION(A_FORM, "form", form, FORM_PART) \
  ACTION(A_MOLD, "mold", mold, MOLD_ONLY, MOLD_ALL, MOLD_FLAT, MOLD_PART) \
  ACTION(A_EVAL_PATH, "eval-path", eval_path, EVAL_PATH_SET) \
  NO_ENTRY(A_SET_PATH, "set-path") \
  ACTION(A_COMPARE, "compare", compare) \
  ACTION(A_ABSOLUTE, "absolute", absolute) \
  ACTION(A_ADD, "add", add) \
  ACTION(A_DIVIDE, "divide", divide) \
  ACTION(A_MULTIPLY, "multiply", multiply) \
  ACTION(A_NEGATE, "negate", negate) \
  ACTION(A_POWER, "power", power) \
  ACTION(A_REMAINDER, "remainder", remainder) \
  ACTION(A_ROUND, "round", round, ROUND_TO, ROUND_EVEN, ROUND_DOWN, ROUND_HALF_DOWN, \
         ROUND_FLOOR, ROUND_CEILING, ROUND_HALF_CEILING) \
  ACTION(A_SUBTRACT, "subtract", subtract) \
  ACTION(A_EVEN_Q, "even?", even_q) \
  ACTION(A_ODD_Q, "odd?", odd_q) \
  ACTION(A_AND_T, "and~", and_t) \
  ACTION(A_COMPLEMENT, "complement", complement) \
  ACTION(A_OR_T, "or~", or_t) \
  ACTION(A_XOR_T, "xor~", xor_t) \
  ACTION(A_APPEND, "append", append, APPEND_PART, APPEND_ONLY, APPEND_DUP) \
  ACTION(A_AT, "at", at) \
  ACTION(A_BACK, "back", back) \
  ACTION(A_CHANGE, "change", change, CHANGE_PART, CHANGE_ONLY, CHANGE_DUP) \
  ACTION(A_CLEAR, "clear", clear) \
  ACTION(A_COPY, "copy", copy, COPY_PART, COPY_DEEP, COPY_TYPES) \
  ACTION(A_FIND, "find", find, FIND_PART, FIND_ONLY, FIND_CASE, FIND_SAME, FIND_ANY, FIND_WITH, \
         FIND_SKIP, FIND_LAST, FIND_REVERSE, FIND_TAIL, FIND_MATCH) \
  ACTION(A_HEAD, "head", head) \
  ACTION(A_HEAD_Q, "head?", head_q) \
  ACTION(A_INDEX_Q, "index?", index_q) \
  ACTION(A_INSERT, "insert", insert, INSERT_PART, INSERT_ONLY, INSERT_DUP) \
  ACTION(A_LENGTH_Q, "length?", length_q) \
  ACTION(A_MOVE, "move", move, MOVE_PART) \
  ACTION(A_NEXT, "next", next) \
  ACTION(A_PICK, "pick", pick) \
  ACTION(A_POKE, "poke", poke) \
  ACTION(A_PUT, "put", put, PUT_CASE) \
  ACTION(A_REMOVE, "remove", remove, REMOVE_PART, REMOVE_KEY) \
  ACTION(A_REVERSE, "reverse", reverse, REVERSE_PART, REVERSE_SKIP) \
  ACTION(A_SELECT, "select", select, SELECT_PART, SELECT_ONLY, SELECT_CASE, SELECT_SAME, \
         SELECT_ANY, SELECT_WITH, SELECT_SKIP, SELECT_LAST, SELECT_REVERSE) \
  ACTION(A_SORT, "sort", sort, SORT_CASE, SORT_SKIP, SORT_COMPARE, SORT_PART, SORT_ALL, \
         SORT_REVERSE, SORT_STABLE) \
  ACTION(A_SKIP, "skip", skip) \
  ACTION(A_SWAP, "swap", swap) \
  ACTION(A_TAIL, "tail", tail) \
  ACTION(A_TAIL_Q, "tail?", tail_q) \
  ACTION(A_TAKE, "take", take, TAKE_PART, TAKE_DEEP, TAKE_LAST) \
  ACTION(A_TRIM, "trim", trim, TRIM_HEAD, TRIM_TAIL, TRIM_AUTO, TRIM_LINES, TRIM_ALL, TRIM_WITH) \
  ACTION(A_CREATE, "create", create) \
  ACTION(A_CLOSE, "close", close) \
  ACTION(A_DELETE, "delete", delete_) \
  ACTION(A_MODIFY, "modify", modify, MODIFY_CASE) \
  ACTION(A_OPEN, "open", open, OPEN_NEW, OPEN_READ, OPEN_WRITE, OPEN_SEEK, OPEN_ALLOW) \
  ACTION(A_OPEN_Q, "open?", open_q) \
  ACTION(A_QUERY, "query", query) \
  ACTION(A_READ, "read", read, READ_PART, READ_SEEK, READ_BINARY, READ_LINES, READ_INFO, \
         READ_AS) \
  ACTION(A_RENAME, "rename", rename) \
  ACTION(A_UPDATE, "update", update) \
  ACTION(A_WRITE, "write", write, WRITE_BINARY, WRITE_LINES, WRITE_INFO, WRITE_APPEND, \
         WRITE_PART, WRITE_SEEK, WRITE_ALLOW, WRITE_AS)
