#pragma once
// Looks up addresses in hand-built tables: over the sections in memory, and
// through a file that holds them, read by the decoder's windows.

#include "dwarf_builder.hpp"
#include "errors/lineinfo/dwarf/lookup.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dwarfbuild {

struct Tables {
    Out abbrev, info, line, str, lineStr, ranges, rnglists, addr, strOffsets;
    rtl::DwarfSections Sections() const {
        return {info.b,   abbrev.b,   line.b, str.b,       lineStr.b,
                ranges.b, rnglists.b, addr.b, strOffsets.b};
    }
};

struct Result {
    bool ok;
    std::string function, source;
    std::int32_t line;
    bool operator==(const Result&) const = default;
};

template <class Where> Result Lookup(const Where& where, std::uint64_t address) {
    rtl::SourcePlace p;
    p.function = "stale";
    p.source = "stale";
    p.line = -1;
    bool ok = rtl::DwarfLookup(where, address, p);
    return {ok, std::string(p.function.view()), std::string(p.source.view()), p.line};
}

inline std::string Show(const Result& r) {
    return (r.ok ? "ok " : "damaged ") + r.function + " " + r.source + ":" + std::to_string(r.line);
}

// The same tables both ways. In memory each section is a copy of its own
// size, so that a read past its end touches no other bytes of the test. In
// the file the sections lie one after another with guard bytes between
// them; each read is noted, and one that touches the guard bytes or lies
// outside the file is a stray.
class Forms {
  public:
    explicit Forms(const Tables& t)
        : info_(t.info.b.begin(), t.info.b.end()), abbrev_(t.abbrev.b.begin(), t.abbrev.b.end()),
          line_(t.line.b.begin(), t.line.b.end()), str_(t.str.b.begin(), t.str.b.end()),
          lineStr_(t.lineStr.b.begin(), t.lineStr.b.end()),
          ranges_(t.ranges.b.begin(), t.ranges.b.end()),
          rnglists_(t.rnglists.b.begin(), t.rnglists.b.end()),
          addr_(t.addr.b.begin(), t.addr.b.end()),
          strOffsets_(t.strOffsets.b.begin(), t.strOffsets.b.end()) {
        file_.info = Place(info_);
        file_.abbrev = Place(abbrev_);
        file_.line = Place(line_);
        file_.str = Place(str_);
        file_.line_str = Place(lineStr_);
        file_.ranges = Place(ranges_);
        file_.rnglists = Place(rnglists_);
        file_.addr = Place(addr_);
        file_.str_offsets = Place(strOffsets_);
        bytes_.insert(bytes_.end(), Guard, 0xee);
        file_.ctx = this;
        file_.read = [](void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count) {
            return static_cast<const Forms*>(ctx)->Read(offset, buffer, count);
        };
    }
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    rtl::DwarfSections Memory() const {
        return {info_, abbrev_, line_, str_, lineStr_, ranges_, rnglists_, addr_, strOffsets_};
    }
    const rtl::DwarfFile& File() const { return file_; }
    Result InMemory(std::uint64_t address) const { return Lookup(Memory(), address); }
    Result ThroughFile(std::uint64_t address) const { return Lookup(file_, address); }

    struct FileRead {
        std::uint64_t offset, count;
    };
    // Whether a read strayed; where noteReads is set, the reads made.
    mutable bool stray = false;
    bool noteReads = false;
    mutable std::vector<FileRead> reads;
    // The ends of the reads that fell in one section, from its start.
    std::vector<std::uint64_t> ReadEnds(rtl::DwarfFileSection rtl::DwarfFile::*section) const {
        const rtl::DwarfFileSection where = file_.*section;
        std::vector<std::uint64_t> ends;
        for (const FileRead& r : reads)
            if (r.offset >= where.offset && r.offset < where.offset + where.size)
                ends.push_back(r.offset + r.count - where.offset);
        return ends;
    }

  private:
    static constexpr std::size_t Guard = 64;

    rtl::DwarfFileSection Place(const Buf& section) {
        bytes_.insert(bytes_.end(), Guard, 0xee);
        rtl::DwarfFileSection where{bytes_.size(), section.size()};
        bytes_.insert(bytes_.end(), section.begin(), section.end());
        sections_.push_back(where);
        return where;
    }

    bool Read(std::uint64_t offset, void* buffer, std::uint32_t count) const {
        if (noteReads)
            reads.push_back({offset, count});
        const bool inside =
            std::any_of(sections_.begin(), sections_.end(), [&](const rtl::DwarfFileSection& s) {
                return offset >= s.offset && count <= s.size && offset - s.offset <= s.size - count;
            });
        if (!inside)
            stray = true;
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count,
                    static_cast<std::uint8_t*>(buffer));
        return true;
    }

    Buf info_, abbrev_, line_, str_, lineStr_, ranges_, rnglists_, addr_, strOffsets_;
    Buf bytes_;
    std::vector<rtl::DwarfFileSection> sections_;
    rtl::DwarfFile file_;
};

} // namespace dwarfbuild
