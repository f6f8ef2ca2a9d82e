// Whether a name is a disk file, on Windows: a device or a pipe opened for
// reading may give bytes for ever or wait for them.

#include "errors/exefile.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace rtl {

bool IsPlainFile(const ShortString& name) {
    char path[256];
    name.view().copy(path, name.size());
    path[name.size()] = '\0';
    // No access asked: the handle only tells what the name stands for.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    return disk;
}

} // namespace rtl
