#pragma once
// The two reports of a failed run and the backtrace lines they are made of.

#include "../base/frames.hpp"
#include "../base/shortstring.hpp"
#include "../errors/objects.hpp"
#include "../textfile/textrec.hpp"

#include <cstdint>

namespace rtl {

using TBackTraceStrFunc = ShortString (*)(CodePointer address);
// Every backtrace line is made by whatever this holds at the moment.
extern TBackTraceStrFunc BackTraceStrFunc;

// Two blanks, "$" and the 8 hex digits of the address.
ShortString SysBackTraceStr(CodePointer address);

// The unhandled-exception report on StdOut, every write checked.
void CatchUnhandledException(TObject* object, CodePointer address, std::int32_t frameCount,
                             CodePointer* frames);
// The run-time error report on StdOut; write failures are ignored.
void WriteRuntimeErrorReport();
// One backtrace line per caller above frame: at most Max_Frame_Dump + 1 to a
// character device, 257 otherwise, nothing for an empty frame.
void Dump_Stack(TextRec& t, FramePointer frame);

} // namespace rtl
