#pragma once
// The reader of the program's executable (or of its debug file): opens it,
// finds sections through the format operations of this platform, and follows
// a debug link whose CRC-32 matches.

#include "base/shortstring.hpp"
#include "textfile/untyped.hpp"

#include <cstdint>

namespace rtl {

struct TExeFile {
    FileRec DataFile;
    std::int64_t FileSizeBytes;
    bool IsOpen;
    std::uint32_t SectionCount;
    std::uint64_t SectionTableOffset;
    std::uint64_t StringTableOffset;
    // After opening: the preferred image base. After OpenStabs: the module's
    // load address minus that base.
    std::uintptr_t ProcessAddress;
    bool FunctionRelative;
    std::uint32_t ImageOffset;
    ShortString PathName;
    std::uint8_t ReadBuffer[4096];
    std::int32_t ReadBufferSize;
    std::int32_t ReadBufferCount;
    // The header fields a format keeps for finding sections.
    std::uint64_t FormatData[8];
    // The last block that small reads were served from: finding a section
    // reads every section header and its name.
    std::uint8_t HeaderBlock[4096];
    std::uint64_t HeaderBlockStart;
    std::uint32_t HeaderBlockLength;
    // Where the file stands after the last read, -1 where not known: the
    // reads of a table mostly follow each other and need no seek between.
    std::int64_t ReadPosition;
};

struct TExeProcs {
    bool (*Open)(TExeFile& record);
    bool (*FindSection)(TExeFile& record, const ShortString& name, std::int64_t& offset,
                        std::int64_t& length);
};
// ELF on Linux, PE/COFF on Windows.
extern const TExeProcs ExeProcs;

// Opens file for reading with sharing allowed; a failure to open is
// consumed. PathName := name, the name of that file where a name is needed
// (the directory beside which ReadDebugLink looks); file may be another way
// to reach the same file (GetModuleFile), and name may then be empty.
bool OpenExeFile(TExeFile& record, const ShortString& name, const ShortString& file);
// The file opened by its name.
bool OpenExeFile(TExeFile& record, const ShortString& name);
bool CloseExeFile(TExeFile& record);
bool FindExeSection(TExeFile& record, const ShortString& name, std::int64_t& offset,
                    std::int64_t& length);
// Reads count bytes at offset; false for a failed or short read, which is
// consumed rather than raised. Reads of a few hundred bytes are served from
// a block of the record's own.
bool ReadExeAt(TExeFile& record, std::uint64_t offset, void* buffer, std::uint32_t count);

// Looks for the debug file under the link's name, then beside PathName;
// a name that would not fit in 255 characters is not tried.
bool ReadDebugLink(TExeFile& record, ShortString& debugName);
bool CheckDbgFile(TExeFile& record, const ShortString& name, std::uint32_t crc);

} // namespace rtl
