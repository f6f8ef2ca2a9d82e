// The platform layer on Windows: the kernel file services, each failure
// passed on as the system error number it reports.

#include "textfile/platform.hpp"

// After the platform header, whose constants windows.h defines as macros.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace rtl {

const char DirectorySeparator = '\\';

namespace {

HANDLE ToHandle(THandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

THandle FromHandle(HANDLE handle) {
    return reinterpret_cast<THandle>(handle);
}

void Fail() {
    Errno = static_cast<std::int32_t>(GetLastError());
    Errno2InoutRes();
}

// Returns the new position, or 0 after a failure.
std::int64_t MovePointer(THandle handle, std::int64_t distance, DWORD method) {
    LONG high = static_cast<LONG>(distance >> 32);
    DWORD low =
        SetFilePointer(ToHandle(handle), static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
    // All ones is also the low part of a valid position; only the error
    // number tells them apart.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        Fail();
        return 0;
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32 |
                                     low);
}

// A handle that only tells what the name stands for: it asks for no access
// and shares everything, so no holder's share mode refuses it.
HANDLE OpenToLook(const char* name) {
    return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether a create-or-empty open of name would empty a file this process
// holds. CreateFileA empties at the open itself, so the file is looked at
// first. Share mode 0, the text files' own, keeps a second opener out
// anyway; a program that lets others share gets the same refusal.
bool WouldEmptyAHeldFile(const char* name) {
    HANDLE probe = OpenToLook(name);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    FileIdentity id;
    bool held = Do_FileIdentity(FromHandle(probe), id) && id.Sized &&
                HeldByThisProcess(id, FromHandle(probe));
    CloseHandle(probe);
    return held;
}

} // namespace

// CreateFileA never waits for the other end of a pipe: mayWait changes nothing.
THandle PlatformCreateFile(const char* name, std::uint32_t access, std::uint32_t share,
                           std::uint32_t disposition, bool /*mayWait*/) {
    if (disposition == CREATE_ALWAYS && WouldEmptyAHeldFile(name)) {
        Errno = ERROR_ACCESS_DENIED;
        return UnusedHandle;
    }
    SECURITY_ATTRIBUTES security;
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = nullptr;
    // Inheritable, the flag as all ones: any non-zero value means true.
    security.bInheritHandle = static_cast<BOOL>(~0u);
    HANDLE handle =
        CreateFileA(name, access, share, &security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        Errno = static_cast<std::int32_t>(GetLastError());
        return UnusedHandle;
    }
    if (!HoldHandle(FromHandle(handle))) {
        CloseHandle(handle);
        Errno = ERROR_TOO_MANY_OPEN_FILES;
        return UnusedHandle;
    }
    return FromHandle(handle);
}

std::int32_t Do_Read(THandle handle, void* address, std::int32_t count) {
    DWORD done = 0;
    if (ReadFile(ToHandle(handle), address, static_cast<DWORD>(count), &done, nullptr))
        return static_cast<std::int32_t>(done);
    Errno = static_cast<std::int32_t>(GetLastError());
    // The writer of a pipe has gone: a plain end of input.
    if (Errno == ERROR_BROKEN_PIPE)
        Errno = 0;
    else
        Errno2InoutRes();
    return 0;
}

std::int32_t Do_Write(THandle handle, const void* address, std::int32_t count) {
    DWORD done = 0;
    if (WriteFile(ToHandle(handle), address, static_cast<DWORD>(count), &done, nullptr))
        return static_cast<std::int32_t>(done);
    Fail();
    return 0;
}

void Do_Close(THandle handle) {
    ReleaseHandle(handle);
    // The console belongs to the process, not to the file that wrote to it.
    if (!Do_IsDevice(handle))
        CloseHandle(ToHandle(handle));
}

bool Do_IsDevice(THandle handle) {
    return GetFileType(ToHandle(handle)) == FILE_TYPE_CHAR;
}

bool Do_IsPlainFile(const char* name) {
    HANDLE h = OpenToLook(name);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    return disk;
}

std::int64_t Do_SeekEnd(THandle handle) {
    return MovePointer(handle, 0, FILE_END);
}

std::int64_t Do_FilePos(THandle handle) {
    return MovePointer(handle, 0, FILE_CURRENT);
}

void Do_Seek(THandle handle, std::int64_t position) {
    MovePointer(handle, position, FILE_BEGIN);
}

bool Do_FileIdentity(THandle handle, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(ToHandle(handle), &info))
        return false;
    id = {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
          static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                    info.nFileSizeLow),
          // Windows filesystems may stamp the last write when the handle is
          // closed, after this look at it: comparing the time would refuse
          // the very file that Close left.
          0, GetFileType(ToHandle(handle)) == FILE_TYPE_DISK};
    return true;
}

void PlatformStdHandles(THandle& input, THandle& output, THandle& error) {
    input = FromHandle(GetStdHandle(STD_INPUT_HANDLE));
    output = FromHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    error = FromHandle(GetStdHandle(STD_ERROR_HANDLE));
}

} // namespace rtl
