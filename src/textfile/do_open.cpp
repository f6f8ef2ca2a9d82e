// The portable part of Do_Open: the share mode from FileMode, the access and
// mode from the flags, the standard handles for an empty name.

#include "base/ioresult.hpp"
#include "textfile/platform.hpp"
#include "textfile/textrec.hpp"

namespace rtl {

namespace {

std::uint32_t ShareModeOf(std::uint8_t fileMode) {
    // Both bits are tested together first, because 0x30 also satisfies the 0x10 and 0x20 tests
    // below: 0x32 would otherwise give 0 instead of write sharing.
    if ((fileMode & 0x30) == 0x30)
        return FILE_SHARE_WRITE;
    if (fileMode & 0x10)
        return 0;
    // Without a sharing bit, just a mode of exactly 0 shares reading; 2 passes every test and ends
    // at the final 0.
    if (fileMode == 0 || (fileMode & 0x20))
        return FILE_SHARE_READ;
    if (fileMode & 0x40)
        return FMShareDenyNoneFlags;
    return 0;
}

} // namespace

void Do_Open(FileHeader& f, char* name, std::int32_t flags) {
    DoDirSeparators(name);
    if (!(flags & OpenFlagTextFile)) {
        switch (f.Mode) {
        case ModeClosed:
            break;
        case ModeInput:
        case ModeOutput:
        case ModeInOut:
            Do_Close(f.Handle);
            break;
        // An unrecognised mode leaves here with the record's handle and mode unchanged.
        default:
            InOutRes = 102;
            return;
        }
    }
    f.Handle = UnusedHandle;
    std::uint32_t share = ShareModeOf(FileMode);
    std::uint32_t access;
    switch (flags & 3) {
    case AccessRead:
        access = GENERIC_READ;
        f.Mode = ModeInput;
        break;
    case AccessWrite:
        access = GENERIC_WRITE;
        f.Mode = ModeOutput;
        break;
    default:
        access = GENERIC_READ | GENERIC_WRITE;
        f.Mode = ModeInOut;
        break;
    }
    std::uint32_t disposition = (flags & OpenFlagCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
    // The mode chosen above picks the handle, so read-write access gets the output one; returning
    // here also skips the append step.
    if (name[0] == '\0') {
        f.Handle = f.Mode == ModeInput ? StdInputHandle : StdOutputHandle;
        return;
    }
    f.Handle = PlatformCreateFile(name, access, share, disposition, !(flags & OpenFlagNoWait));
    if (f.Handle == UnusedHandle) {
        Errno2InoutRes();
        return;
    }
    // Appending replaces the mode set from the access bits, so even a file opened read-write ends
    // as ModeOutput.
    if (flags & OpenFlagAppend) {
        Do_SeekEnd(f.Handle);
        f.Mode = ModeOutput;
    }
}

} // namespace rtl
