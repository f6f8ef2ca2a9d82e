// Executables on Linux are ELF files.

#include "errors/lineinfo/exeprocs.hpp"

namespace rtl {

const TExeProcs ExeProcs = {OpenElf, FindSectionElf};

} // namespace rtl
