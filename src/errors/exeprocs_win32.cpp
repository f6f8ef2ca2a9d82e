// Executables on Windows are PE/COFF images.

#include "errors/exefile.hpp"
#include "errors/pecoff.hpp"

namespace rtl {

const TExeProcs ExeProcs = {OpenPeCoff, FindSectionCoff};

} // namespace rtl
