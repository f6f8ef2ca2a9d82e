// The crash path: nothing here allocates what it can avoid, and the writers
// never re-enter themselves (DoUnhandledException guards the report).

#include "errors/reports.hpp"

#include "base/ioresult.hpp"
#include "errors/except.hpp"
#include "errors/exceptions.hpp"
#include "textfile/intconv.hpp"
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

void Dump_Stack(TextRec& t, FramePointer frame) {
    TryExcept(
        CatchAllExceptions,
        [&] {
            std::uintptr_t current = AsUnsigned(frame);
            std::uintptr_t previous = current - 1;
            std::int32_t count = 0;
            bool device = Do_IsDevice(t.Handle);
            while (current > previous) {
                auto f = reinterpret_cast<FramePointer>(current);
                CodePointer a = Get_Caller_Addr(f);
                FramePointer next = Get_Caller_Frame(f);
                if (!a)
                    break;
                WriteString(0, t, BackTraceStrFunc(a));
                WritelnEnd(t);
                if (!next)
                    break;
                ++count;
                if ((count > Max_Frame_Dump && device) || count > 256)
                    break;
                previous = current;
                current = AsUnsigned(next);
            }
        },
        [](TObject*) {});
}

} // namespace rtl
