#pragma once
// Backtrace lines with function, source line and source file, from the line
// table of the module that holds the address.

#include "base/frames.hpp"
#include "base/shortstring.hpp"
#include "errors/lineinfo/dwarf/lookup.hpp"
#include "errors/lineinfo/exefile.hpp"

#include <cstdint>

namespace rtl {

// Set once, when a module that could be opened has no line table; from then
// on every lookup fails at once.
extern bool StabErr;
extern ShortString DbgFn;
// Opened by the first lookup, closed at the end of every successful one.
extern TExeFile StabExeFile;

// The lookup runs with the plain form in the hook; after a failed lookup
// the plain form stays there for the rest of the process.
ShortString StabBackTraceStr(CodePointer address);
// The plain form, then whatever of function, line and source is known:
// "  $XXXXXXXX  main,  line 21 of copyrecords.cpp". The line is shown only
// with a source; text beyond 255 characters is cut.
ShortString FormatBacktraceLine(CodePointer address, const ShortString& function,
                                const ShortString& source, std::int32_t line);
bool GetLineInfo(CodePointer address, ShortString& function, ShortString& source,
                 std::int32_t& line);
bool OpenStabs(CodePointer address);
// The line table of an open record, looked up at an address in the file's
// own terms (the load bias removed), through the file. False when the
// record has no table or the table is damaged.
bool LookupExeTable(TExeFile& record, std::uint64_t fileAddress, SourcePlace& place);
void CloseStabs();

// The line-information module: points BackTraceStrFunc at StabBackTraceStr,
// and closes the executable again.
void LineInfoInitialization();
void LineInfoFinalization();

} // namespace rtl
