#include "textfile/textrec.hpp"

#include "base/ioresult.hpp"
#include "textfile/platform.hpp"

#include <cstring>

namespace rtl {

std::uint8_t FileMode = 2;
std::int32_t DefaultTextLineBreakStyle = 1;
bool CtrlZMarksEOF = true;
CharSet AllowDirectorySeparators = MakeCharSet({'/', '\\'});
std::uint32_t FMShareDenyNoneFlags = FILE_SHARE_READ | FILE_SHARE_WRITE;

namespace {

// The file holds what this record handed over and nobody has written since.
bool StillAsLeft(TextRec& t) {
    FileIdentity now;
    return Do_FileIdentity(t.Handle, now) && now.Size == t.Written &&
           now.LastWrite == t.LastHandOver.LastWrite;
}

void SetLineBreak(TextRec& t) {
    switch (DefaultTextLineBreakStyle) {
    case 0:
        t.LineBreak = {1, {'\n', 0, 0}};
        break;
    case 1:
        t.LineBreak = {2, {'\r', '\n', 0}};
        break;
    case 2:
        t.LineBreak = {1, {'\r', 0, 0}};
        break;
    default:
        t.LineBreak = {0, {0, 0, 0}};
        break;
    }
}

} // namespace

void Assign(TextRec& t, const ShortString& name) {
    std::memset(&t, 0, sizeof t);
    t.Handle = UnusedHandle;
    t.Mode = ModeClosed;
    t.BufferSize = TextBufferSize;
    t.BufferPtr = t.InlineBuffer;
    t.OpenOp = FileOpenFunc;
    SetLineBreak(t);
    std::memcpy(t.Name, name.data(), name.size());
}

void Reset(TextRec& t) {
    if (InOutRes == 0)
        OpenText(t, ModeInput);
}

void Rewrite(TextRec& t) {
    if (InOutRes == 0)
        OpenText(t, ModeOutput);
}

void Append(TextRec& t) {
    if (InOutRes == 0)
        OpenText(t, ModeAppend);
}

void OpenText(TextRec& t, std::int32_t mode) {
    switch (t.Mode) {
    case ModeClosed:
        break;
    case ModeInput:
    case ModeOutput:
    case ModeInOut:
        Close(t);
        break;
    default:
        InOutRes = 102;
        return;
    }
    t.Mode = mode;
    t.BufferPos = 0;
    t.BufferEnd = 0;
    t.OpenOp(t);
    if (InOutRes != 0) {
        // The platform may have opened the file before the failure (a failed
        // implicit close, a failed move to the end): release it, so that no
        // handle and no lock outlives the failed open.
        if (t.Handle != UnusedHandle && t.Handle != StdInputHandle && t.Handle != StdOutputHandle &&
            t.Handle != StdErrorHandle)
            t.CloseOp(t);
        t.Mode = ModeClosed;
    }
}

void Close(TextRec& t) {
    if (InOutRes != 0)
        return;
    switch (t.Mode) {
    case ModeInput:
    case ModeOutput:
    case ModeAppend: {
        bool standard =
            t.Handle == StdInputHandle || t.Handle == StdOutputHandle || t.Handle == StdErrorHandle;
        // A mode set by hand on a record that no open prepared.
        if ((t.Mode == ModeOutput && !t.InOutOp) || (!standard && !t.CloseOp)) {
            InOutRes = 103;
            break;
        }
        if (t.Mode == ModeOutput)
            t.InOutOp(t);
        // Standard handles stay open; a failed write still releases the file.
        if (!standard) {
            // Taken before the release, while the file is still held.
            if (t.Mode == ModeOutput) {
                // Without the lock, the file left is the one the last
                // hand-over saw, and only while it still is: a look of its
                // own here would take in what another writer did since.
                if (!t.Unguarded) {
                    t.OutputLeft = Do_FileIdentity(t.Handle, t.LeftIdentity);
                } else {
                    if (InOutRes == 0 && !StillAsLeft(t))
                        InOutRes = 5;
                    t.OutputLeft = true;
                    t.LeftIdentity = t.LastHandOver;
                }
                if (t.LeftIdentity.Sized)
                    t.LeftIdentity.Size = t.Written;
            }
            t.CloseOp(t);
        }
        t.Mode = ModeClosed;
        t.BufferPos = 0;
        t.BufferEnd = 0;
        break;
    }
    default:
        InOutRes = 103;
        break;
    }
}

void Flush(TextRec& t) {
    if (InOutRes != 0)
        return;
    if (t.Mode == ModeOutput)
        t.InOutOp(t);
    else if (t.Mode == ModeInput)
        InOutRes = 105;
    else
        InOutRes = 103;
}

void FileOpenFunc(TextRec& t) {
    std::int32_t flags;
    switch (t.Mode) {
    case ModeInput:
        flags = AccessRead | OpenFlagTextFile;
        break;
    case ModeOutput:
        flags = AccessWrite | OpenFlagCreate | OpenFlagTextFile;
        break;
    case ModeAppend:
        flags = AccessWrite | OpenFlagAppend | OpenFlagTextFile;
        break;
    default:
        InOutRes = 102;
        return;
    }
    // A reopen expects the file left and must not hang on whatever took its
    // place, such as a FIFO without a reader.
    if ((flags & OpenFlagAppend) && t.OutputLeft)
        flags |= OpenFlagNoWait;
    t.Unguarded = false;
    Do_Open(t, t.Name, flags);
    // The share mode held the file until the last Close and holds it again
    // now, but not in between: whatever took its place there is no reopen.
    // OpenText releases the handle.
    if (InOutRes == 0 && t.Mode == ModeOutput) {
        bool append = flags & OpenFlagAppend;
        FileIdentity now{};
        bool known = Do_FileIdentity(t.Handle, now);
        if (append && t.OutputLeft && !(known && SameFile(now, t.LeftIdentity)))
            InOutRes = 5;
        t.Written = append ? now.Size : 0;
        // Another writer that the lock would have kept out may empty and
        // refill the file while this record still writes to it. What was
        // just compared is what the first hand-over must find.
        t.Unguarded = InOutRes == 0 && Do_Unlocked(t.Handle);
        t.LastHandOver = now;
        // Without a first look there is nothing to check the hand-overs by.
        if (t.Unguarded && !known)
            InOutRes = 5;
    }
    t.CloseOp = FileCloseFunc;
    t.FlushOp = nullptr;
    if (t.Mode == ModeInput) {
        t.InOutOp = FileReadFunc;
    } else {
        t.InOutOp = FileWriteFunc;
        if (InOutRes == 0 && Do_IsDevice(t.Handle))
            t.FlushOp = FileWriteFunc;
    }
}

void FileReadFunc(TextRec& t) {
    t.BufferEnd = Do_Read(t.Handle, t.BufferPtr, t.BufferSize);
    t.BufferPos = 0;
}

void FileWriteFunc(TextRec& t) {
    if (t.BufferPos == 0)
        return;
    if (t.Unguarded && !StillAsLeft(t)) {
        InOutRes = 5;
        t.BufferPos = 0;
        return;
    }
    std::int32_t n = Do_Write(t.Handle, t.BufferPtr, t.BufferPos);
    t.Written += n;
    if (t.Unguarded)
        Do_FileIdentity(t.Handle, t.LastHandOver);
    // Short and failed writes alike: the bytes that did not go out are dropped.
    if (n != t.BufferPos)
        InOutRes = 101;
    t.BufferPos = 0;
}

void FileCloseFunc(TextRec& t) {
    Do_Close(t.Handle);
    t.Handle = UnusedHandle;
}

} // namespace rtl
