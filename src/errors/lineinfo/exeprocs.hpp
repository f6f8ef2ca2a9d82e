#pragma once
// The format operations of the executable reader, one pair per object
// format: each reads the file through ReadExeAt, keeps what it found of the
// headers in the record, and gives section offsets with ImageOffset added.
// ExeProcs (exeprocs_posix.cpp, exeprocs_win32.cpp) names this platform's.

#include "base/shortstring.hpp"
#include "errors/lineinfo/exefile.hpp"

#include <cstdint>

namespace rtl {

// Sets SectionCount, SectionTableOffset and ProcessAddress (the preferred
// base, 0 for ELF).
bool OpenElf(TExeFile& record);
bool FindSectionElf(TExeFile& record, const ShortString& name, std::int64_t& offset,
                    std::int64_t& length);

// Also sets StringTableOffset; ProcessAddress is the ImageBase.
bool OpenPeCoff(TExeFile& record);
bool FindSectionCoff(TExeFile& record, const ShortString& name, std::int64_t& offset,
                     std::int64_t& length);

} // namespace rtl
