/*
 * Turns a section name into a range of bytes in an ELF file. ElfOpen checks the file header,
 * settles the section count and the index of the name table, and stores them in an ElfImage.
 * ElfFindSection then walks the section headers through that image, so it needs one that ElfOpen
 * has accepted. Both fetch headers with ReadSectionHeader, which checks no range itself and relies
 * on the bounds ElfOpen tested. Bytes arrive through the read callback into buffers on the stack.
 */
#include "errors/lineinfo/elf_reader.hpp"

#include "errors/lineinfo/bytecursor.hpp"

#include <span>

namespace rtl {
namespace {

constexpr std::uint32_t ShtNobits = 8;
constexpr std::uint64_t ShfCompressed = 0x800;
constexpr std::uint32_t ShnXindex = 0xffff;

struct SectionHeader {
    std::uint32_t name;
    std::uint32_t type;
    std::uint64_t flags;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t link;
};

// Whether [offset, offset + length) lies inside the file, without overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize) {
    return offset <= fileSize && length <= fileSize - offset;
}

bool ReadSectionHeader(ReadAtFn read, void* ctx, const ElfImage& image, std::uint32_t index,
                       SectionHeader& h) {
    std::uint8_t raw[64];
    std::uint32_t size = image.is64 ? 64 : 40;
    // Entries lie shentsize apart, but only the 40 or 64 bytes known here are read, so larger
    // entries work too. With shoff 1000 and shentsize 64, index 3 is read at 1192.
    if (!read(ctx, image.shoff + std::uint64_t{index} * image.shentsize, raw, size))
        return false;
    SectionBytes bytes(std::span<const std::uint8_t>(raw, size));
    ByteCursor c(bytes);
    h.name = c.U32();
    h.type = c.U32();
    if (image.is64) {
        h.flags = c.U64();
        c.U64(); // address
        h.offset = c.U64();
        h.size = c.U64();
    } else {
        h.flags = c.U32();
        c.U32(); // address
        h.offset = c.U32();
        h.size = c.U32();
    }
    h.link = c.U32();
    return !c.Failed();
}

} // namespace

bool ElfOpen(ReadAtFn read, void* ctx, std::uint64_t fileSize, ElfImage& out) noexcept {
    out = ElfImage{};
    std::uint8_t raw[64];
    // A 32-bit header has 52 bytes, a 64-bit one 64, and the class is not known before the read. A
    // file of 52 to 63 bytes is therefore read short, and refused below if it claims to be 64-bit,
    // since the rest of raw was never filled.
    if (fileSize < 52 || !read(ctx, 0, raw, fileSize < 64 ? 52 : 64))
        return false;
    if (raw[0] != 0x7f || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F')
        return false;
    if ((raw[4] != 1 && raw[4] != 2) || raw[5] != 1) // 32/64-bit, little-endian
        return false;
    out.is64 = raw[4] == 2;
    if (out.is64 && fileSize < 64)
        return false;
    SectionBytes bytes(std::span<const std::uint8_t>(raw, out.is64 ? 64 : 52));
    ByteCursor c(bytes);
    c.Seek(16);
    out.type = c.U16();
    c.Skip(2 + 4); // machine, version
    std::uint32_t shnum, shstrndx;
    if (out.is64) {
        c.Skip(8 + 8); // entry, program headers
        out.shoff = c.U64();
    } else {
        c.Skip(4 + 4);
        out.shoff = c.U32();
    }
    c.Skip(4 + 2 + 2 + 2); // flags, header size, program header size and count
    out.shentsize = c.U16();
    shnum = c.U16();
    shstrndx = c.U16();
    if (c.Failed() || out.shoff == 0 || out.shentsize < (out.is64 ? 64u : 40u))
        return false;
    out.shnum = shnum;
    out.shstrndx = shstrndx;
    // Past 0xff00 sections the real numbers live in section header 0.
    if (shnum == 0 || shstrndx == ShnXindex) {
        if (!Inside(out.shoff, out.shentsize, fileSize))
            return false;
        out.shnum = 1;
        SectionHeader first;
        if (!ReadSectionHeader(read, ctx, out, 0, first))
            return false;
        if (shnum == 0) {
            // The count is kept in 32 bits; cut down to fit, a size of 0x100000001 would pass as
            // one section.
            if (first.size > 0xffffffffu)
                return false;
            out.shnum = static_cast<std::uint32_t>(first.size);
        } else {
            out.shnum = shnum;
        }
        if (shstrndx == ShnXindex)
            out.shstrndx = first.link;
    }
    // Dividing the room left avoids a product that could overflow; shentsize is at least 40 here.
    // With 640 bytes after shoff and entries of 64, ten headers are accepted and eleven are not.
    if (out.shnum == 0 || out.shoff > fileSize ||
        (fileSize - out.shoff) / out.shentsize < out.shnum)
        return false;
    if (out.shstrndx >= out.shnum)
        return false;
    SectionHeader names;
    if (!ReadSectionHeader(read, ctx, out, out.shstrndx, names))
        return false;
    if (names.type == ShtNobits || !Inside(names.offset, names.size, fileSize))
        return false;
    out.shstrOffset = names.offset;
    out.shstrSize = names.size;
    out.preferredBase = 0;
    return true;
}

bool ElfFindSection(ReadAtFn read, void* ctx, std::uint64_t fileSize, const ElfImage& image,
                    std::string_view name, std::uint64_t& offset, std::uint64_t& length) noexcept {
    offset = 0;
    length = 0;
    // Compressed debug sections would need an inflater; they are refused.
    if (name.empty() || name.size() >= 256 || name.starts_with(".zdebug"))
        return false;
    char found[256];
    for (std::uint32_t i = 0; i < image.shnum; ++i) {
        SectionHeader h;
        if (!ReadSectionHeader(read, ctx, image, i, h))
            return false;
        if (h.type == ShtNobits || h.name >= image.shstrSize)
            continue;
        // The name and its terminating zero must both lie in the table.
        std::uint64_t room = image.shstrSize - h.name;
        // With a table of 100 bytes and a name starting at 90, room is 10: ".debug_str" needs 11
        // with its zero and is passed over.
        if (room < name.size() + 1)
            continue;
        auto count = static_cast<std::uint32_t>(name.size() + 1);
        if (!read(ctx, image.shstrOffset + h.name, found, count))
            return false;
        // The zero is compared as well, or a search for ".debug_line" would stop at
        // ".debug_line_str".
        if (found[name.size()] != 0 || std::string_view(found, name.size()) != name)
            continue;
        // The first section of that name decides: if it cannot be used, the search ends instead of
        // trying a later one.
        if ((h.flags & ShfCompressed) || !Inside(h.offset, h.size, fileSize))
            return false;
        offset = h.offset;
        length = h.size;
        return true;
    }
    return false;
}

} // namespace rtl
