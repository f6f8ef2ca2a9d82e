// Executables on Windows are PE/COFF images.

#include "errors/lineinfo/exeprocs.hpp"

namespace rtl {

const TExeProcs ExeProcs = {OpenPeCoff, FindSectionCoff};

} // namespace rtl
