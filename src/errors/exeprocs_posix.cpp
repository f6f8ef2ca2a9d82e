// Executables on Linux are ELF files.

#include "errors/exeprocs.hpp"

namespace rtl {

const TExeProcs ExeProcs = {OpenElf, FindSectionElf};

} // namespace rtl
