/*
 * Opens an executable or debug file into a TExeFile, reads ranges of it and follows its debug
 * link. OpenExeFile prepares the record before handing it to ExeProcs.Open, whose reads come back
 * through ReadExeAt. Small reads are copied out of HeaderBlock, larger ones go straight to
 * ReadDirect, which tracks the file position to save seeks. ReadDebugLink takes a name and a
 * checksum from the open record and lets CheckDbgFile test up to two candidate paths.
 */
#include "errors/lineinfo/exefile.hpp"

#include "base/ioresult.hpp"
#include "errors/lineinfo/crc32.hpp"
#include "textfile/platform.hpp"
#include "textfile/textrec.hpp"

#include <algorithm>
#include <cstring>

namespace rtl {

namespace {

// Read access, sharing for reading and writing: the program's own file is
// open elsewhere anyway.
constexpr std::uint8_t ShareDenyNoneRead = 0x40;

bool OpenShared(FileRec& f, const ShortString& name) {
    Assign(f, name);
    std::uint8_t saved = FileMode;
    FileMode = ShareDenyNoneRead;
    // A record size of 1 makes FileSize, Seek and BlockRead count in bytes.
    Reset(f, 1);
    // FileMode is shared by other opens, so it is put back whether or not Reset succeeded.
    FileMode = saved;
    return IOResult() == 0;
}

} // namespace

bool OpenExeFile(TExeFile& record, const ShortString& name, const ShortString& file) {
    // Zeroing also empties the block cache, as HeaderBlockLength becomes 0. A record still open
    // must be closed first, or its file is lost track of.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.ReadBufferSize = sizeof record.ReadBuffer;
    record.PathName = name;
    if (file.empty())
        return false;
    if (!OpenShared(record.DataFile, file))
        return false;
    record.IsOpen = true;
    record.FileSizeBytes = FileSize(record.DataFile);
    IOCheck();
    record.ReadPosition = -1;
    record.FunctionRelative = true;
    record.ImageOffset = 0;
    // The format's reader already reads the file here, so size and position must be set before.
    // When it gives false the record stays open, and the caller has to call CloseExeFile.
    return ExeProcs.Open(record);
}

bool OpenExeFile(TExeFile& record, const ShortString& name) {
    return OpenExeFile(record, name, name);
}

bool CloseExeFile(TExeFile& record) {
    if (!record.IsOpen)
        return false;
    // Cleared first, so the record counts as closed even if IOCheck raises an error from Close.
    record.IsOpen = false;
    Close(record.DataFile);
    IOCheck();
    return true;
}

bool FindExeSection(TExeFile& record, const ShortString& name, std::int64_t& offset,
                    std::int64_t& length) {
    return record.IsOpen && ExeProcs.FindSection(record, name, offset, length);
}

namespace {

constexpr std::uint32_t SmallRead = 512;

bool ReadDirect(TExeFile& record, std::uint64_t offset, void* buffer, std::uint32_t count) {
    const auto at = static_cast<std::int64_t>(offset);
    if (record.ReadPosition != at)
        Seek(record.DataFile, at);
    std::int32_t done = 0;
    BlockRead(record.DataFile, buffer, static_cast<std::int32_t>(count), done);
    bool ok = IOResult() == 0 && done == static_cast<std::int32_t>(count);
    // After a failure the position is unknown; -1 equals no offset that ReadExeAt lets through, so
    // the next read seeks.
    record.ReadPosition = ok ? at + done : -1;
    return ok;
}

} // namespace

bool ReadExeAt(TExeFile& record, std::uint64_t offset, void* buffer, std::uint32_t count) {
    const std::uint64_t size = static_cast<std::uint64_t>(record.FileSizeBytes);
    // The first test keeps size - offset from wrapping, and the second then needs no sum that
    // could overflow.
    if (offset > size || count > size - offset)
        return false;
    if (count > SmallRead)
        return ReadDirect(record, offset, buffer, count);
    if (offset < record.HeaderBlockStart ||
        offset + count > record.HeaderBlockStart + record.HeaderBlockLength) {
        // The block starts at the wanted offset and is cut at the end of the file. In a file of
        // 10000 bytes, a read of 64 at 9000 loads 1000 bytes, and one at 9064 is then copied from
        // position 64 of the block. Since count is at most 512 and fits in the file, n is never
        // less than count.
        auto n = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(sizeof record.HeaderBlock, size - offset));
        // A failed read may leave the block half overwritten, so it is marked empty until the new
        // bytes are in.
        record.HeaderBlockLength = 0;
        if (!ReadDirect(record, offset, record.HeaderBlock, n))
            return false;
        record.HeaderBlockStart = offset;
        record.HeaderBlockLength = n;
    }
    std::memcpy(buffer, record.HeaderBlock + (offset - record.HeaderBlockStart), count);
    return true;
}

bool ReadDebugLink(TExeFile& record, ShortString& debugName) {
    std::int64_t offset, length;
    if (!FindExeSection(record, ".gnu_debuglink", offset, length) || length > 255)
        return false;
    std::uint8_t buffer[256] = {};
    if (!ReadExeAt(record, static_cast<std::uint64_t>(offset), buffer,
                   static_cast<std::uint32_t>(length)))
        return false;
    std::size_t n = 0;
    while (n < 255 && buffer[n] != 0)
        ++n;
    debugName = ShortString(std::string_view(reinterpret_cast<const char*>(buffer), n));
    if (debugName.empty())
        return false;
    // The checksum follows the name and its zero, at the next multiple of 4 from the section's
    // start, low byte first. For "main.debug" n is 10, so position is 12.
    std::size_t position = (n + 1 + 3) & ~std::size_t{3};
    if (position > static_cast<std::size_t>(length))
        return false;
    // Bytes beyond the section read as zero.
    std::uint32_t crc = 0;
    for (int i = 0; i < 4; ++i)
        if (position + i < sizeof buffer)
            crc |= std::uint32_t{buffer[position + i]} << (8 * i);
    if (CheckDbgFile(record, debugName, crc))
        return true;
    // Positions in at count from 1, so dirEnd becomes the length of the directory with its
    // separator: 9 for "/usr/bin/app". It stays 0 for an empty PathName.
    std::size_t dirEnd = 0;
    for (std::size_t i = 0; i < record.PathName.size(); ++i)
        if (AllowDirectorySeparators.contains(
                static_cast<unsigned char>(record.PathName.at(i + 1))))
            dirEnd = i + 1;
    // Cut, the name would be another file's.
    if (dirEnd == 0 || dirEnd + debugName.size() > ShortString::Capacity)
        return false;
    ShortString inExeDir(record.PathName.view().substr(0, dirEnd));
    inExeDir.append(debugName);
    debugName = inExeDir;
    return CheckDbgFile(record, debugName, crc);
}

// The candidate has a FileRec of its own, but its bytes pass through the record's ReadBuffer and
// overwrite it. HeaderBlock and ReadPosition are untouched, so reads of the open executable can go
// on afterwards.
bool CheckDbgFile(TExeFile& record, const ShortString& name, std::uint32_t crc) {
    // A device or a FIFO of that name would give bytes, or wait for them,
    // for ever: only a plain file can be the debug file.
    char path[ShortString::Capacity + 1];
    name.view().copy(path, name.size());
    path[name.size()] = '\0';
    FileRec f;
    if (!Do_IsPlainFile(path) || !OpenShared(f, name))
        return false;
    std::int64_t left = FileSize(f);
    IOCheck();
    std::uint32_t c = 0;
    while (left > 0) {
        // A file of 10000 bytes is taken as 4096, 4096 and 1808.
        auto want = static_cast<std::int32_t>(std::min<std::int64_t>(left, record.ReadBufferSize));
        BlockRead(f, record.ReadBuffer, want, record.ReadBufferCount);
        IOCheck();
        c = UpdateCrc32(c, record.ReadBuffer, record.ReadBufferCount);
        // A file that shrinks while it is read would otherwise keep the loop running; the checksum
        // of what did arrive is compared.
        if (record.ReadBufferCount != want)
            break;
        left -= want;
    }
    Close(f);
    IOCheck();
    return c == crc;
}

} // namespace rtl
