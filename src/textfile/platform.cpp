// The portable part of the platform layer: Errno and its translation into
// InOutRes, and what is built from the other Do_ operations.

#include "textfile/platform.hpp"

#include "base/ioresult.hpp"
#include "textfile/textrec.hpp"

namespace rtl {

THandle StdInputHandle = 0;
THandle StdOutputHandle = 0;
THandle StdErrorHandle = 0;

std::int64_t Do_FileSize(THandle handle) {
    std::int64_t pos = Do_FilePos(handle);
    std::int64_t size = Do_SeekEnd(handle);
    Do_Seek(handle, pos);
    return size;
}

void DoDirSeparators(char* name) {
    for (; *name; ++name)
        if (AllowDirectorySeparators.contains(static_cast<unsigned char>(*name)))
            *name = DirectorySeparator;
}

namespace {

// More files than any program of the layer holds at once; a full table
// refuses the next open rather than let it pass unchecked.
constexpr int MaxHeld = 256;
THandle Held[MaxHeld];
bool HeldUnlocked[MaxHeld];
int HeldCount = 0;

} // namespace

namespace {

// The handle's place in the table, or -1.
int SlotOf(THandle handle) {
    for (int i = HeldCount - 1; i >= 0; --i)
        if (Held[i] == handle)
            return i;
    return -1;
}

} // namespace

bool HoldHandle(THandle handle) {
    if (HeldCount == MaxHeld)
        return false;
    HeldUnlocked[HeldCount] = false;
    Held[HeldCount++] = handle;
    return true;
}

void ReleaseHandle(THandle handle) {
    int i = SlotOf(handle);
    if (i < 0)
        return;
    --HeldCount;
    Held[i] = Held[HeldCount];
    HeldUnlocked[i] = HeldUnlocked[HeldCount];
}

void MarkUnlocked(THandle handle) {
    if (int i = SlotOf(handle); i >= 0)
        HeldUnlocked[i] = true;
}

bool Do_Unlocked(THandle handle) {
    int i = SlotOf(handle);
    return i >= 0 && HeldUnlocked[i];
}

bool HeldByThisProcess(const FileIdentity& id, THandle self) {
    for (int i = 0; i < HeldCount; ++i) {
        if (Held[i] == self)
            continue;
        // A held file that cannot be told apart may be this one; only a
        // device, which is never emptied, is passed over.
        FileIdentity held;
        if (!Do_FileIdentity(Held[i], held)) {
            if (!Do_IsDevice(Held[i]))
                return true;
        } else if (held.Volume == id.Volume && held.Index == id.Index) {
            return true;
        }
    }
    return false;
}

thread_local std::int32_t Errno = 0;

void Errno2InoutRes() {
    std::int32_t e = Errno;
    std::uint16_t res;
    if (e >= 19 && e <= 31)
        res = static_cast<std::uint16_t>(e + 131);
    else if (e == 32 || e == 145 || e == 183)
        res = 5;
    else
        res = static_cast<std::uint16_t>(e);
    InOutRes = res;
    Errno = 0;
}

} // namespace rtl
