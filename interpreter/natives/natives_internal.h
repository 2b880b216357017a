// The C++ functions of the natives built so far and their refinement constants,
// both generated from native_list.h (see there for the signature). Each function is
// defined in the file of its group: control.cpp (conditionals, comparisons),
// loops.cpp, exits.cpp (exits, do, the function makers), words.cpp (words, block
// building, print), calendar.cpp, system.cpp, checksum.cpp, sets.cpp,
// compression.cpp, coding.cpp, compound.cpp, money.cpp, collections.cpp, math.cpp,
// text.cpp, process.cpp, transcode.cpp, apply.cpp, helpers.cpp (library words
// served natively), and parse/native.cpp in the layer above (the table only
// names it).
#pragma once

#include "interpreter/natives/native_list.h"
#include "runtime/core/native_call.h"

namespace zol::natives {

// The natives' indexes (1-based, as the table is).
#define ZOL_NATIVE_INDEX(ID, ...) ID,
enum Index : int32_t { NO_NATIVE, ZOL_NATIVES(ZOL_NATIVE_INDEX, ZOL_NATIVE_INDEX) };
#undef ZOL_NATIVE_INDEX

#define ZOL_NATIVE_DECLARATION(ID, name, fn, ...) ZOL_DECLARE_NATIVE_FN(fn, __VA_ARGS__)
#define ZOL_NO_DECLARATION(ID, name)
ZOL_NATIVES(ZOL_NATIVE_DECLARATION, ZOL_NO_DECLARATION)
#undef ZOL_NATIVE_DECLARATION
#undef ZOL_NO_DECLARATION

}  // namespace zol::natives
