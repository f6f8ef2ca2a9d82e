/*
 * Reads and positions files in whole records, scaling record numbers and counts by RecSize to get
 * bytes for the platform calls. Assign prepares the record, then Reset opens it and fixes the
 * RecSize later operations use. Failures are left in InOutRes, and CheckOpen stops work on a file
 * that isn't open.
 */
#include "textfile/untyped.hpp"

#include "base/ioresult.hpp"
#include "textfile/textrec.hpp"

#include <cstring>

namespace rtl {

namespace {

bool IsOpen(const FileRec& f) {
    return f.Mode == ModeInput || f.Mode == ModeOutput || f.Mode == ModeInOut;
}

// The common test of the operations that need an open file.
bool CheckOpen(FileRec& f) {
    if (InOutRes != 0)
        return false;
    if (!IsOpen(f)) {
        InOutRes = 103;
        return false;
    }
    return true;
}

std::int32_t ReadRecords(FileRec& f, void* buffer, std::int32_t count) {
    if (InOutRes != 0)
        return 0;
    // Tested ahead of CheckOpen, which counts an output file as open and would let it through.
    if (f.Mode == ModeOutput) {
        InOutRes = 104;
        return 0;
    }
    if (!CheckOpen(f) || f.RecSize <= 0)
        return 0;
    // The division drops a trailing partial record: 300 bytes at RecSize 128 give 2.
    return Do_Read(f.Handle, buffer, count * f.RecSize) / f.RecSize;
}

} // namespace

void Assign(FileRec& f, const ShortString& name) {
    std::memset(&f, 0, sizeof f);
    f.Handle = UnusedHandle;
    f.Mode = ModeClosed;
    std::memcpy(f.Name, name.data(), name.size());
}

void Reset(FileRec& f, std::int32_t recSize) {
    if (InOutRes != 0)
        return;
    Do_Open(f, f.Name, FileMode);
    f.RecSize = recSize;
}

void BlockRead(FileRec& f, void* buffer, std::int32_t count, std::int32_t& done) {
    done = ReadRecords(f, buffer, count);
}

void BlockRead(FileRec& f, void* buffer, std::int32_t count) {
    if (InOutRes != 0)
        return;
    std::int32_t done = ReadRecords(f, buffer, count);
    // A 103 or 104 from ReadRecords is kept, not replaced by 100.
    if (InOutRes == 0 && done < count)
        InOutRes = 100;
}

void Seek(FileRec& f, std::int64_t record) {
    if (CheckOpen(f))
        Do_Seek(f.Handle, record * f.RecSize);
}

std::int64_t FilePos(FileRec& f) {
    // A RecSize of zero or less gives 0 without setting InOutRes, and never reaches the division.
    if (!CheckOpen(f) || f.RecSize <= 0)
        return 0;
    return Do_FilePos(f.Handle) / f.RecSize;
}

std::int64_t FileSize(FileRec& f) {
    if (!CheckOpen(f) || f.RecSize <= 0)
        return 0;
    return Do_FileSize(f.Handle) / f.RecSize;
}

void Close(FileRec& f) {
    if (!CheckOpen(f))
        return;
    Do_Close(f.Handle);
    // Set whatever Do_Close reports, so closing again with InOutRes zero gives 103.
    f.Mode = ModeClosed;
}

} // namespace rtl
