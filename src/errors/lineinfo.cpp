/*
 * Turns a code address into a backtrace line with function, source and line number, read from the
 * DWARF sections of the module that holds it. StabBackTraceStr, installed through
 * BackTraceStrFunc, calls GetLineInfo, which opens the module or its separate debug file with
 * OpenStabs, loads the sections into heap blocks and searches them. StabExeFile carries the open
 * file between these steps, and its ProcessAddress can be subtracted from an address only after
 * OpenStabs has adjusted it. Once StabErr is set, further lookups fail at once.
 */
#include "errors/lineinfo.hpp"

#include "base/heap.hpp"
#include "errors/dwarf_lines.hpp"
#include "errors/module.hpp"
#include "errors/reports.hpp"
#include "textfile/intconv.hpp"

namespace rtl {

bool StabErr = false;
ShortString DbgFn;
TExeFile StabExeFile;

namespace {

// The sections of the table, read anew for every lookup: the reports ask for
// a few lines only, and nothing is cached between lookups.
struct TableSection {
    const char* Name;
    // The span this section fills, so that one loop can load them all.
    std::span<const std::uint8_t> DwarfSections::*Field;
    bool Required;
};

constexpr TableSection TableSections[] = {
    {".debug_info", &DwarfSections::info, true},
    {".debug_abbrev", &DwarfSections::abbrev, true},
    {".debug_line", &DwarfSections::line, true},
    {".debug_str", &DwarfSections::str, false},
    {".debug_line_str", &DwarfSections::line_str, false},
    {".debug_ranges", &DwarfSections::ranges, false},
    {".debug_rnglists", &DwarfSections::rnglists, false},
};
constexpr std::size_t TableSectionCount = std::size(TableSections);

// A table section larger than this is taken as damage, not read.
constexpr std::int64_t MaxSectionBytes = std::int64_t{256} << 20;

// Owns the blocks that the spans in sections point into; the spans are good only while it lives.
struct LoadedTable {
    DwarfSections sections{};
    void* blocks[TableSectionCount] = {};
    ~LoadedTable() {
        for (void* b : blocks)
            FreeMem(b);
    }
};

bool LoadTable(TExeFile& record, LoadedTable& table) {
    for (std::size_t i = 0; i < TableSectionCount; ++i) {
        std::int64_t offset, length;
        if (!FindExeSection(record, ShortString(TableSections[i].Name), offset, length) ||
            length <= 0) {
            if (TableSections[i].Required)
                return false;
            continue;
        }
        // Holds for optional sections too. The limit, 2^28 bytes, also keeps the length within the
        // 32-bit count that ReadExeAt takes.
        if (length > MaxSectionBytes)
            return false;
        void* block = TryGetMem(static_cast<std::size_t>(length));
        if (!block)
            return false;
        // Stored before the read, so that the destructor frees the block when the read fails.
        table.blocks[i] = block;
        if (!ReadExeAt(record, static_cast<std::uint64_t>(offset), block,
                       static_cast<std::uint32_t>(length)))
            return false;
        table.sections.*TableSections[i].Field = {static_cast<const std::uint8_t*>(block),
                                                  static_cast<std::size_t>(length)};
    }
    return true;
}

// Tests presence only; LoadTable also turns down a required section that is empty.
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
    // A file that opens but is no image is closed again: left open, the
    // next lookup would skip the opening and read it as a table.
    if (!OpenExeFile(StabExeFile, name)) {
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
    // From here on the field holds the distance between memory and file addresses. With 0x400000
    // from the file and a module loaded at 0x70000000 it becomes 0x6FC00000, and address
    // 0x70001234 is looked up as 0x401234.
    StabExeFile.ProcessAddress = base - StabExeFile.ProcessAddress;
    if (HasLineTable(StabExeFile))
        return true;
    StabErr = true;
    return false;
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
    LoadedTable table;
    SourcePlace place{};
    if (!LoadTable(StabExeFile, table) || !DwarfLookup(table.sections, fileAddress, place)) {
        // A damaged table is given up for good.
        StabErr = true;
        return false;
    }
    function = place.function;
    source = place.source;
    line = place.line;
    // The next address may lie in another module, and only a closed file makes the next lookup
    // call OpenStabs again.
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
    // While the lookup runs, a nested report gets plain addresses instead of entering it again.
    // After a failed lookup the plain routine stays installed.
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
