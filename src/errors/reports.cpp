// The crash path: nothing here allocates what it can avoid, and the writers
// never re-enter themselves (DoUnhandledException guards the report).

#include "errors/reports.hpp"

#include "base/ioresult.hpp"
#include "errors/except.hpp"
#include "errors/exceptions.hpp"
#include "textfile/intconv.hpp"
#include "textfile/platform.hpp"
#include "textfile/stdio.hpp"
#include "textfile/textio.hpp"

namespace rtl {

TBackTraceStrFunc BackTraceStrFunc = SysBackTraceStr;

ShortString SysBackTraceStr(CodePointer address) {
    ShortString s("  $");
    s.append(HexStr(address));
    return s;
}

namespace {

void Put(const ShortString& s) {
    WriteString(0, StdOut, s);
    IOCheck();
}

void EndLine() {
    WritelnEnd(StdOut);
    IOCheck();
}

} // namespace

void CatchUnhandledException(TObject* object, CodePointer address, std::int32_t frameCount,
                             CodePointer* frames) {
    // The class name, " : " and the message are written one after another
    // rather than joined first, so the report needs no heap; the block still
    // guards the writer, as every writer holding temporaries is guarded.
    TryFinally(
        [&] {
            Put("An unhandled exception occurred at $");
            Put(HexStr(address));
            Put(" :");
            EndLine();
            if (object && object->InheritsFrom(&Exception::ClassInfo)) {
                Put(object->ClassName());
                Put(" : ");
                WriteLongString(0, StdOut, static_cast<Exception*>(object)->Message);
                IOCheck();
            } else {
                Put("Exception object ");
                Put(object ? object->ClassName() : ShortString("(none)"));
                Put(" is not of class Exception.");
            }
            EndLine();
            Put(BackTraceStrFunc(address));
            EndLine();
            for (std::int32_t i = 0; i < frameCount; ++i) {
                Put(BackTraceStrFunc(frames[i]));
                EndLine();
            }
            EndLine();
        },
        [] {});
}

void WriteRuntimeErrorReport() {
    WriteString(0, StdOut, "Runtime error ");
    WriteUnsigned(0, StdOut, ErrorCode);
    WriteString(0, StdOut, " at $");
    WriteString(0, StdOut, HexStr(ErrorAddr));
    WritelnEnd(StdOut);
    WriteString(0, StdOut, BackTraceStrFunc(ErrorAddr));
    WritelnEnd(StdOut);
    Dump_Stack(StdOut, ErrorBase);
    WritelnEnd(StdOut);
}

namespace {

void WriteDump(TextRec& t, FramePointer frame) {
    // The last run-time error's frame is dumped as it was when the error was
    // recorded.
    DumpFrames live;
    const DumpFrames* dump = &ErrorFrames;
    if (!frame || frame != ErrorFrames.frame) {
        CaptureDump(frame, live);
        dump = &live;
    }
    bool device = Do_IsDevice(t.Handle);
    for (std::int32_t i = 0; i < dump->count; ++i) {
        if (device && i > Max_Frame_Dump)
            break;
        WriteString(0, t, BackTraceStrFunc(dump->addresses[i]));
        WritelnEnd(t);
    }
}

} // namespace

void Dump_Stack(TextRec& t, FramePointer frame) {
    // A catch-all block written out, since it must also take a raise without
    // an object (a run-time error before the error layer, a fault in a
    // backtrace line say), which a handler block passes on: any raise ends
    // the dump, and the report around it goes on.
    ExceptAddrRecord record;
    PushExceptAddr(1, nullptr, &record);
    try {
        WriteDump(t, frame);
    } catch (const ResumeSignal&) {
        PopAddrStack();
        DestroyException(PopObjectStack());
        return;
    }
    PopAddrStack();
}

} // namespace rtl
