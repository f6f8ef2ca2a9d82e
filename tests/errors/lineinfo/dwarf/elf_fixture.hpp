#pragma once
// Helpers for tests on real ELF files: the fixture programs, their output,
// their sections, and the binutils that read them independently.

#include "errors/lineinfo/dwarf/lookup.hpp"
#include "errors/lineinfo/elf_reader.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file held in memory, read the way the run-time layer reads a file.
struct Memory {
    std::span<const std::uint8_t> bytes;
    std::uint64_t Size() const { return bytes.size(); }
};

inline bool ReadAt(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count) {
    auto* m = static_cast<Memory*>(ctx);
    if (offset > m->bytes.size() || count > m->bytes.size() - offset)
        return false;
    std::memcpy(buffer, m->bytes.data() + offset, count);
    return true;
}

// The DWARF sections of an ELF file in memory; a missing section stays
// empty. False when the file is no ELF file the reader accepts.
inline bool LoadSections(std::span<const std::uint8_t> file, rtl::DwarfSections& s,
                         rtl::ElfImage* imageOut = nullptr) {
    Memory m{file};
    rtl::ElfImage image;
    if (!rtl::ElfOpen(ReadAt, &m, m.Size(), image))
        return false;
    if (imageOut)
        *imageOut = image;
    auto find = [&](const char* name) -> std::span<const std::uint8_t> {
        std::uint64_t offset = 0, length = 0;
        if (!rtl::ElfFindSection(ReadAt, &m, m.Size(), image, name, offset, length))
            return {};
        return file.subspan(offset, length);
    };
    s = rtl::DwarfSections{
        find(".debug_info"),     find(".debug_abbrev"),   find(".debug_line"),
        find(".debug_str"),      find(".debug_line_str"), find(".debug_ranges"),
        find(".debug_rnglists"), find(".debug_addr"),     find(".debug_str_offsets")};
    return true;
}

// The standard output of a shell command.
inline std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Probe {
    std::string label;
    std::uint64_t address; // as the running program saw it
    std::string function;
    int line;
    std::string file;
};

struct FixtureRun {
    std::uint64_t base = 0;
    std::string module;
    std::vector<Probe> probes;
};

// Runs a fixture program and reads what it printed.
inline FixtureRun RunFixture(const std::string& path) {
    FixtureRun r;
    std::istringstream out(Run("'" + path + "'"));
    std::string word;
    while (out >> word) {
        if (word == "module") {
            out >> std::hex >> r.base >> std::dec;
            out.get();
            std::getline(out, r.module);
        } else if (word == "probe") {
            Probe p;
            out >> p.label >> std::hex >> p.address >> std::dec >> p.function >> p.line >> p.file;
            r.probes.push_back(p);
        } else {
            std::getline(out, word);
        }
    }
    return r;
}

struct Addr2Line {
    std::string function; // mangled
    std::string file;     // without directory; "??" when unknown
    int line;             // 0 when unknown
};

// binutils' view of the given addresses, one answer each.
inline std::vector<Addr2Line> AskAddr2Line(const std::string& exe,
                                           const std::vector<std::uint64_t>& addresses) {
    std::string command = std::string(ADDR2LINE) + " -f -e '" + exe + "'";
    char hex[32];
    for (std::uint64_t a : addresses) {
        std::snprintf(hex, sizeof hex, " 0x%llx", static_cast<unsigned long long>(a));
        command += hex;
    }
    std::istringstream out(Run(command));
    std::vector<Addr2Line> answers;
    std::string function, place;
    while (std::getline(out, function) && std::getline(out, place)) {
        // "path:line" or "path:line (discriminator n)"
        place = place.substr(0, place.find(' '));
        std::size_t colon = place.rfind(':');
        Addr2Line a{function, BaseName(place.substr(0, colon)), 0};
        a.line = std::atoi(place.c_str() + colon + 1);
        answers.push_back(a);
    }
    return answers;
}

struct DecodedRow {
    std::uint64_t address;
    bool end; // ends its sequence
    int line;
    std::string file; // without directory
};

// The rows of the line table as readelf decodes them, in table order.
inline std::vector<DecodedRow> DecodedLines(const std::string& exe) {
    std::istringstream out(
        Run(std::string(READELF) + " -W --debug-dump=decodedline '" + exe + "'"));
    std::vector<DecodedRow> rows;
    std::string text;
    while (std::getline(out, text)) {
        // "file  line  0xaddress  [view]  [x]", or "file  -  0xaddress" for the
        // end; the file may be a whole path, blanks and all.
        static const std::regex row(R"(^(.*\S)\s+([0-9]+|-)\s+(0x[0-9a-f]+)(\s.*)?$)");
        std::smatch m;
        if (!std::regex_match(text, m, row))
            continue;
        std::string line = m[2];
        rows.push_back({std::stoull(m[3], nullptr, 16), line == "-",
                        line == "-" ? 0 : std::atoi(line.c_str()), BaseName(m[1])});
    }
    return rows;
}

// The file of the row holding pc by the lookup rule (last row at or before
// pc in the first sequence covering it); empty when none does.
inline std::string DecodedFileAt(const std::vector<DecodedRow>& rows, std::uint64_t pc) {
    bool open = false, have = false;
    std::uint64_t start = 0, best = 0;
    std::string file;
    for (const DecodedRow& r : rows) {
        if (r.end) {
            if (open && have && start <= pc && pc < r.address)
                return file;
            open = have = false;
            continue;
        }
        if (!open) {
            open = true;
            start = r.address;
        }
        if (r.address <= pc && (!have || r.address >= best)) {
            have = true;
            best = r.address;
            file = r.file;
        }
    }
    return {};
}

} // namespace fixture
