#pragma once
// What the main procedure calls: declarations, and macros whose code takes
// the line of the statement that uses them, so that the main procedure's
// file is the only code that carries line information.

#include "base/ioresult.hpp"
#include "driver/exit.hpp"
#include "driver/units.hpp"
#include "textfile/textio.hpp"
#include "textfile/textrec.hpp"

// The check after each call, as the main procedure makes it: the test of
// InOutRes in line, the failure path called only when it is set, so that
// the report names the point just after that call. A macro and not an
// inline function: the test's code then carries the line of the statement
// it checks, where an inline function would give it a line of this header.
#define IOCheck()                                                                                  \
    do {                                                                                           \
        if (::rtl::InOutRes != 0) [[unlikely]]                                                     \
            ::rtl::IOCheckFailed();                                                                \
    } while (false)

// Eof, ReadlnEnd and WritelnEnd as the main procedure calls them: their
// common case (textio.hpp) in line, the rest of the operation called only
// when it does not hold. Macros for the reason given above; each names the
// operation it stands for.
#define Eof(t) (__builtin_expect(RTL_MORE_AT_HAND(t), 1) ? false : ::rtl::EofGeneral(t))
#define ReadlnEnd(t)                                                                               \
    (__builtin_expect(RTL_LINE_END_READ_AT_HAND(t), 1) ? void() : ::rtl::ReadlnEndNear(t))
#define WritelnEnd(t)                                                                              \
    (__builtin_expect(RTL_LINE_END_WRITTEN_AT_HAND(t), 1) ? void() : ::rtl::WritelnEndGeneral(t))
