// Whether a name is a regular file, on Linux: asked before opening, since
// opening a FIFO for reading waits for a writer.

#include "errors/exefile.hpp"

#include <sys/stat.h>

namespace rtl {

bool IsPlainFile(const ShortString& name) {
    char path[256];
    name.view().copy(path, name.size());
    path[name.size()] = '\0';
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace rtl
