/*
 * Fits the ELF and PE readers to the operations that TExeProcs asks for. The templates Open and
 * Find are instantiated once per format and pass the reader ReadAt with the record as context, so
 * its reads end in ReadExeAt. The reader's image lives inside the record: Find relies on what Open
 * left there, so a record must be opened first and then searched with the same format's pair.
 */
#include "errors/lineinfo/exeprocs.hpp"

#include "errors/lineinfo/elf_reader.hpp"
#include "errors/lineinfo/pecoff.hpp"

namespace rtl {

namespace {

// ImageOf lays these structs over FormatData; a larger one would run into HeaderBlock, the field
// after it.
static_assert(sizeof(ElfImage) <= sizeof(TExeFile::FormatData));
static_assert(sizeof(PeImage) <= sizeof(TExeFile::FormatData));

bool ReadAt(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count) {
    return ReadExeAt(*static_cast<TExeFile*>(ctx), offset, buffer, count);
}

std::uint64_t FileSizeOf(const TExeFile& record) {
    return static_cast<std::uint64_t>(record.FileSizeBytes);
}

// What the format's reader keeps of the headers lives in FormatData.
template <class Image> Image& ImageOf(TExeFile& record) {
    return *reinterpret_cast<Image*>(record.FormatData);
}

// What the record keeps of each format's headers, besides the image itself.
void Describe(TExeFile& record, const ElfImage& image) {
    // StringTableOffset is not set for ELF and keeps the 0 that OpenExeFile gave it.
    record.SectionCount = image.shnum;
    record.SectionTableOffset = image.shoff;
    record.ProcessAddress = static_cast<std::uintptr_t>(image.preferredBase);
}

void Describe(TExeFile& record, const PeImage& image) {
    record.SectionCount = image.sectionCount;
    record.SectionTableOffset = image.sectionTableOffset;
    record.StringTableOffset = image.stringTableOffset;
    record.ProcessAddress = static_cast<std::uintptr_t>(image.imageBase);
}

// One format's pair of operations over its reader's Open and FindSection.
template <class Image, auto OpenImage> bool Open(TExeFile& record) {
    Image& image = ImageOf<Image>(record);
    // On failure the image may be half filled, so nothing of it is copied into the record's own
    // fields.
    if (!OpenImage(ReadAt, &record, FileSizeOf(record), image))
        return false;
    Describe(record, image);
    return true;
}

template <class Image, auto FindInImage>
bool Find(TExeFile& record, const ShortString& name, std::int64_t& offset, std::int64_t& length) {
    // The reader writes to locals, which leaves the caller's offset and length unchanged when the
    // section is not found.
    std::uint64_t o = 0, l = 0;
    if (!FindInImage(ReadAt, &record, FileSizeOf(record), ImageOf<Image>(record), name.view(), o,
                     l))
        return false;
    offset = static_cast<std::int64_t>(o + record.ImageOffset);
    length = static_cast<std::int64_t>(l);
    return true;
}

} // namespace

bool OpenElf(TExeFile& record) {
    return Open<ElfImage, ElfOpen>(record);
}

bool FindSectionElf(TExeFile& record, const ShortString& name, std::int64_t& offset,
                    std::int64_t& length) {
    return Find<ElfImage, ElfFindSection>(record, name, offset, length);
}

bool OpenPeCoff(TExeFile& record) {
    return Open<PeImage, PeOpen>(record);
}

bool FindSectionCoff(TExeFile& record, const ShortString& name, std::int64_t& offset,
                     std::int64_t& length) {
    return Find<PeImage, PeFindSection>(record, name, offset, length);
}

} // namespace rtl
