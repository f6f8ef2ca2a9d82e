#pragma once
// Untyped files: blocks of records of RecSize bytes, on the same platform
// layer as the text files. Each operation does nothing while InOutRes is
// non-zero (functions then give 0).

#include "base/shortstring.hpp"
#include "textfile/platform.hpp"

#include <cstdint>

namespace rtl {

struct FileRec : FileHeader {
    std::int32_t RecSize;
    std::uint8_t Private[28];
    std::uint8_t UserData[32];
    char Name[256];
};

void Assign(FileRec& f, const ShortString& name);
// Opens with the FileMode byte as the flags; an open file is closed first.
void Reset(FileRec& f, std::int32_t recSize);
// done: whole records read.
void BlockRead(FileRec& f, void* buffer, std::int32_t count, std::int32_t& done);
// Fewer records than count is 100.
void BlockRead(FileRec& f, void* buffer, std::int32_t count);
void Seek(FileRec& f, std::int64_t record);
std::int64_t FilePos(FileRec& f);
std::int64_t FileSize(FileRec& f);
void Close(FileRec& f);

} // namespace rtl
