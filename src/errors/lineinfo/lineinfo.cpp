#include "errors/lineinfo/lineinfo.hpp"

#include "base/heap.hpp"
#include "errors/lineinfo/dwarf/lookup.hpp"
#include "errors/lineinfo/module.hpp"
#include "errors/reports.hpp"
#include "textfile/intconv.hpp"

namespace rtl {

bool StabErr = false;
ShortString DbgFn;
TExeFile StabExeFile;

namespace {

// The sections of the table, found anew for every lookup and read only as
// far as the lookup needs them, through the decoder's own buffers: the
// reports ask for a few lines only, nothing is cached between lookups, and
// a lookup needs no heap, so a report about an exhausted heap still gets
// its line.
struct TableSection {
    const char* Name;
    DwarfFileSection DwarfFile::*Field;
    bool Required;
};

constexpr TableSection TableSections[] = {
    {".debug_info", &DwarfFile::info, true},
    {".debug_abbrev", &DwarfFile::abbrev, true},
    {".debug_line", &DwarfFile::line, true},
    {".debug_str", &DwarfFile::str, false},
    {".debug_line_str", &DwarfFile::line_str, false},
    {".debug_ranges", &DwarfFile::ranges, false},
    {".debug_rnglists", &DwarfFile::rnglists, false},
    {".debug_addr", &DwarfFile::addr, false},
    {".debug_str_offsets", &DwarfFile::str_offsets, false},
};

bool ReadTableAt(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count) {
    return ReadExeAt(*static_cast<TExeFile*>(ctx), offset, buffer, count);
}

bool FindTable(TExeFile& record, DwarfFile& table) {
    table.read = ReadTableAt;
    table.ctx = &record;
    for (const TableSection& s : TableSections) {
        std::int64_t offset, length;
        if (!FindExeSection(record, ShortString(s.Name), offset, length) || length <= 0) {
            if (s.Required)
                return false;
            continue;
        }
        table.*s.Field = {static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length)};
    }
    return true;
}

bool HasLineTable(TExeFile& record) {
    for (const TableSection& s : TableSections) {
        std::int64_t offset, length;
        if (s.Required && !FindExeSection(record, ShortString(s.Name), offset, length))
            return false;
    }
    return true;
}

} // namespace

bool OpenStabs(CodePointer address) {
    if (StabErr)
        return false;
    std::uintptr_t base = 0;
    ShortString name;
    GetModuleByAddr(address, base, name);
    // The file is reached as the platform says, never found again by its
    // name: that may be gone, another file's, or cut.
    ShortString file;
    GetModuleFile(address, name, file);
    // A file that opens but is no image is closed again: left open, the
    // next lookup would skip the opening and read it as a table.
    if (!OpenExeFile(StabExeFile, name, file)) {
        CloseExeFile(StabExeFile);
        return false;
    }
    if (ReadDebugLink(StabExeFile, DbgFn)) {
        CloseExeFile(StabExeFile);
        if (!OpenExeFile(StabExeFile, DbgFn)) {
            CloseExeFile(StabExeFile);
            return false;
        }
    }
    StabExeFile.ProcessAddress = base - StabExeFile.ProcessAddress;
    if (HasLineTable(StabExeFile))
        return true;
    StabErr = true;
    return false;
}

bool LookupExeTable(TExeFile& record, std::uint64_t fileAddress, SourcePlace& place) {
    DwarfFile table;
    return FindTable(record, table) && DwarfLookup(table, fileAddress, place);
}

void CloseStabs() {
    CloseExeFile(StabExeFile);
}

bool GetLineInfo(CodePointer address, ShortString& function, ShortString& source,
                 std::int32_t& line) {
    function.clear();
    source.clear();
    line = 0;
    if (StabErr)
        return false;
    if (!StabExeFile.IsOpen && !OpenStabs(address))
        return false;
    std::uint64_t fileAddress = AsUnsigned(address) - StabExeFile.ProcessAddress;
    SourcePlace place{};
    if (!LookupExeTable(StabExeFile, fileAddress, place)) {
        // A damaged table is given up for good.
        StabErr = true;
        return false;
    }
    function = place.function;
    source = place.source;
    line = place.line;
    if (StabExeFile.IsOpen)
        CloseStabs();
    return true;
}

ShortString FormatBacktraceLine(CodePointer address, const ShortString& function,
                                const ShortString& source, std::int32_t line) {
    ShortString s = SysBackTraceStr(address);
    if (!function.empty()) {
        s.append("  ");
        s.append(function);
    }
    if (!source.empty()) {
        if (!function.empty())
            s.append(", ");
        if (line != 0) {
            s.append(" line ");
            ShortString digits;
            Int_Str(line, digits);
            s.append(digits);
        }
        s.append(" of ");
        s.append(source);
    }
    return s;
}

ShortString StabBackTraceStr(CodePointer address) {
    TBackTraceStrFunc saved = BackTraceStrFunc;
    BackTraceStrFunc = SysBackTraceStr;
    ShortString function, source;
    std::int32_t line = 0;
    bool ok = GetLineInfo(address, function, source, line);
    ShortString s = FormatBacktraceLine(address, function, source, line);
    if (ok)
        BackTraceStrFunc = saved;
    return s;
}

void LineInfoInitialization() {
    BackTraceStrFunc = StabBackTraceStr;
}

void LineInfoFinalization() {
    if (StabExeFile.IsOpen)
        CloseStabs();
}

} // namespace rtl
