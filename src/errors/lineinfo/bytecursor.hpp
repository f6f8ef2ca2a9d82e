#pragma once
// The one bounds-checked reader of every byte of a file format (ELF, PE,
// DWARF): ByteCursor, over the bytes that a SectionBytes gives, which lie in
// memory (a header read whole, a mapped section) or are read from a file on
// demand through a window buffer that the owner provides. A cursor keeps the
// bytes it last had at hand and reads straight from them; only a read beyond
// them goes to the window, and so to the file's read function. Every read
// checks what is left first. The first one that does not fit, or whose bytes
// the file does not give, marks the cursor failed and moves it to its end;
// from then on every read gives 0 or an empty result, so a loop over damaged
// data runs out instead of reading outside the bytes or going round again.
// Multi-byte values are little-endian; positions are offsets from the start
// of the bytes or of the section. Nothing here allocates or throws.

#include "base/shortstring.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace rtl {

// Reads count bytes at offset of a file into buffer; false for a short read
// or a failure.
using ReadAtFn = bool (*)(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count);

// The LEB128 decoding of the cursor and of the loops that read bytes at
// hand straight, one for unsigned values and one for signed ones: the value at p, of at most 10
// bytes and not past end, bits beyond 64 dropped. p ends after the bytes read; false, p where it
// was, when the value does not end in time.
constexpr bool DecodeUleb(const std::uint8_t*& p, const std::uint8_t* end,
                          std::uint64_t& value) noexcept {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 10 && i < static_cast<std::size_t>(end - p); ++i) {
        v |= std::uint64_t{p[i] & 0x7Fu} << (7 * i);
        if (!(p[i] & 0x80)) {
            p += i + 1;
            value = v;
            return true;
        }
    }
    return false;
}
constexpr bool DecodeSleb(const std::uint8_t*& p, const std::uint8_t* end,
                          std::int64_t& value) noexcept {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 10 && i < static_cast<std::size_t>(end - p); ++i) {
        v |= std::uint64_t{p[i] & 0x7Fu} << (7 * i);
        if (!(p[i] & 0x80)) {
            const unsigned shift = 7 * (i + 1);
            if (shift < 64 && (p[i] & 0x40))
                v |= ~std::uint64_t{0} << shift;
            p += i + 1;
            value = static_cast<std::int64_t>(v);
            return true;
        }
    }
    return false;
}

// The bytes a cursor reads; it must outlive the cursors over it.
class SectionBytes {
  public:
    SectionBytes() noexcept = default;
    explicit SectionBytes(std::span<const std::uint8_t> memory) noexcept
        : memory_(memory.data()), size_(memory.size()) {}
    // The section lies at fileOffset in the file that read gives; it is read
    // at most window.size() bytes at a time into window, which must hold at
    // least 16 bytes and outlive this object.
    SectionBytes(ReadAtFn read, void* ctx, std::uint64_t fileOffset, std::uint64_t size,
                 std::span<std::uint8_t> window) noexcept
        : size_(window.size() >= MinWindow ? size : 0), read_(read), ctx_(ctx),
          fileOffset_(fileOffset), window_(window.data()), windowSize_(window.size()) {}

    std::uint64_t Size() const noexcept { return size_; }
    // Counts the reads into the window: bytes a cursor had at hand before
    // the last one may be gone.
    std::uint32_t Refills() const noexcept { return refills_; }

    // The bytes from pos on: avail of them (at least min(want, Size() - pos),
    // want at most the window's size, and at most MaxAtOnce) are valid until
    // the next call. Null when pos lies at or beyond the end or the file
    // gives too few bytes.
    const std::uint8_t* At(std::uint64_t pos, std::size_t want, std::size_t& avail) noexcept {
        if (pos >= size_)
            return nullptr;
        if (memory_) {
            avail = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - pos, MaxAtOnce));
            return memory_ + pos;
        }
        std::uint64_t need = std::min<std::uint64_t>({want, windowSize_, size_ - pos});
        if (windowLength_ != 0 && pos >= windowStart_ &&
            pos - windowStart_ + need <= windowLength_) {
            avail = static_cast<std::size_t>(windowLength_ - (pos - windowStart_));
            return window_ + (pos - windowStart_);
        }
        // Reads that follow on from the last grow up to the whole window,
        // so a long walk takes few of them; a read elsewhere starts small,
        // as a string or a single entry needs little.
        bool onward = windowLength_ != 0 && pos >= windowStart_ &&
                      pos - windowStart_ <= windowLength_ + chunk_;
        chunk_ = onward ? std::min(chunk_ * 2, windowSize_) : std::min(FirstChunk, windowSize_);
        std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max<std::uint64_t>(need, chunk_), size_ - pos));
        windowLength_ = 0;
        ++refills_;
        if (!read_(ctx_, fileOffset_ + pos, window_, static_cast<std::uint32_t>(n)))
            return nullptr;
        windowStart_ = pos;
        windowLength_ = n;
        avail = n;
        return window_;
    }

    // So that a count of bytes at hand fits 32 bits.
    static constexpr std::size_t MaxAtOnce = std::size_t{1} << 30;

  private:
    static constexpr std::size_t MinWindow = 16;
    static constexpr std::size_t FirstChunk = 4096;

    const std::uint8_t* memory_ = nullptr;
    std::uint64_t size_ = 0;
    ReadAtFn read_ = nullptr;
    void* ctx_ = nullptr;
    std::uint64_t fileOffset_ = 0;
    std::uint8_t* window_ = nullptr;
    std::size_t windowSize_ = 0;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    std::size_t chunk_ = 0;
    std::uint32_t refills_ = 0;
};

// A little-endian number of 1 to 8 bytes at p.
inline std::uint64_t LittleEndian(const std::uint8_t* p, unsigned size) noexcept {
    auto b = [p](unsigned i) { return std::uint64_t{p[i]} << (8 * i); };
    // The usual sizes spelled out, so that each becomes one load.
    if (size == 8)
        return b(0) | b(1) | b(2) | b(3) | b(4) | b(5) | b(6) | b(7);
    if (size == 4)
        return b(0) | b(1) | b(2) | b(3);
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v |= b(i);
    return v;
}

class ByteCursor {
  public:
    ByteCursor() noexcept = default;
    explicit ByteCursor(SectionBytes& s) noexcept : s_(&s), end_(s.Size()) {}
    // Over [begin, end) of the section; a range that does not lie inside it
    // gives a failed cursor.
    ByteCursor(SectionBytes& s, std::uint64_t begin, std::uint64_t end) noexcept
        : s_(&s), pos_(begin), end_(end) {
        if (begin > end || end > s.Size()) {
            end_ = std::min(end, s.Size());
            pos_ = std::min(pos_, end_);
            Fail();
        }
    }

    SectionBytes& Section() const noexcept { return *s_; }
    std::uint64_t Pos() const noexcept { return pos_; }
    std::uint64_t End() const noexcept { return end_; }
    std::uint64_t Remaining() const noexcept { return end_ - pos_; }
    bool AtEnd() const noexcept { return pos_ == end_; }
    // A read or move did not fit; kept until the cursor is replaced.
    bool Failed() const noexcept { return failed_; }
    // The position at which the first failure happened.
    std::uint64_t FailedAt() const noexcept { return failedAt_; }

    // Moves to a position of the section; beyond the end fails.
    void Seek(std::uint64_t pos) noexcept {
        if (failed_)
            return;
        if (pos > end_)
            return Fail();
        if (pos < handPos_)
            handEnd_ = 0; // the bytes at hand lie after it
        pos_ = pos;
    }
    void Skip(std::uint64_t count) noexcept {
        if (Fits(count))
            pos_ += count;
    }

    std::uint8_t U8() noexcept { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t U16() noexcept { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() noexcept { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::uint64_t U64() noexcept { return Unsigned(8); }
    std::int8_t S8() noexcept { return static_cast<std::int8_t>(U8()); }
    std::uint64_t Offset(bool dwarf64) noexcept { return Unsigned(dwarf64 ? 8 : 4); }

    // A little-endian value of 1 to 8 bytes; any other size fails.
    [[gnu::always_inline]] std::uint64_t Unsigned(unsigned size) noexcept {
        if (size - 1 < 8) {
            if (const std::uint8_t* p = Near(size)) {
                pos_ += size;
                return LittleEndian(p, size);
            }
        }
        return UnsignedFar(size);
    }

    // LEB128 of at most 10 bytes, as DecodeUleb and DecodeSleb decode them.
    std::uint64_t Uleb() noexcept {
        if (const std::uint8_t* p = Near(1); p && *p < 0x80) { // the usual one byte
            ++pos_;
            return *p;
        }
        return UlebFar();
    }
    [[gnu::noinline]] std::uint64_t UlebFar() noexcept {
        std::size_t avail = 0;
        const std::uint8_t* p = pos_ != end_ ? AtHand(MaxLeb, avail) : nullptr;
        std::uint64_t v = 0;
        return Leb(p, avail, v,
                   [](const std::uint8_t*& q, const std::uint8_t* end, std::uint64_t& v) {
                       return DecodeUleb(q, end, v);
                   });
    }
    std::int64_t Sleb() noexcept {
        std::size_t avail = 0;
        const std::uint8_t* p = pos_ != end_ ? AtHand(MaxLeb, avail) : nullptr;
        std::int64_t v = 0;
        return Leb(p, avail, v,
                   [](const std::uint8_t*& q, const std::uint8_t* end, std::int64_t& v) {
                       return DecodeSleb(q, end, v);
                   });
    }

    // Passes over a string that ends at a zero byte before the end; without
    // one the cursor fails. The first 255 bytes go to text when it is given;
    // with baseName, only those after the last '/' or '\'.
    void String(ShortString* text, bool baseName = false) noexcept {
        if (text)
            text->clear();
        while (!failed_) {
            std::size_t avail = 0;
            const std::uint8_t* p = pos_ < end_ ? AtHand(1, avail) : nullptr;
            if (!p)
                return Fail();
            const std::size_t n = avail;
            const void* zero = std::memchr(p, 0, n);
            std::size_t len =
                zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : n;
            if (text) {
                std::string_view part(reinterpret_cast<const char*>(p), len);
                if (baseName) {
                    std::size_t slash = part.find_last_of("/\\");
                    if (slash != std::string_view::npos) {
                        text->clear();
                        part.remove_prefix(slash + 1);
                    }
                }
                text->append(part);
            }
            pos_ += len;
            if (zero) {
                ++pos_;
                return;
            }
        }
    }

    // A string ending at a zero byte among the bytes at hand (for bytes in
    // memory, all that are left); the view excludes the zero and is valid
    // until the next read. Without a zero there the cursor fails.
    std::string_view CString() noexcept {
        std::size_t avail = 0;
        const std::uint8_t* p = Peek(1, avail);
        const void* zero = p ? std::memchr(p, 0, avail) : nullptr;
        if (!zero) {
            Fail();
            return {};
        }
        const auto len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
        pos_ += len + 1;
        return {reinterpret_cast<const char*>(p), len};
    }

    // The next count bytes, consumed, valid until the next read: for a
    // section read from a file, no more than its window holds.
    std::span<const std::uint8_t> Take(std::uint64_t count) noexcept {
        if (!Fits(count) || count == 0)
            return {};
        std::size_t avail = 0;
        const std::uint8_t* p = AtHand(static_cast<std::size_t>(count), avail);
        if (!p || avail < count) {
            Fail();
            return {};
        }
        pos_ += count;
        return {p, static_cast<std::size_t>(count)};
    }

    // The bytes from the position on, where they can be had at once: at
    // least min(want, Remaining()) of them unless the section could not be
    // read, avail of them (at most Remaining()), valid until the next read.
    // Null at the end or after a failure; the cursor stays where it is.
    const std::uint8_t* Peek(std::size_t want, std::size_t& avail) noexcept {
        if (failed_ || pos_ == end_)
            return nullptr;
        return AtHand(want, avail);
    }

    // A cursor over the next count bytes, which this cursor passes over.
    ByteCursor Sub(std::uint64_t count) noexcept {
        bool ok = Fits(count);
        ByteCursor c = *this;
        c.end_ = ok ? pos_ + count : pos_;
        c.handEnd_ = std::min(c.handEnd_, c.end_); // past its end: not its bytes
        if (ok)
            pos_ += count;
        else
            c.Fail();
        return c;
    }

  private:
    static constexpr std::size_t MaxLeb = 10;

    bool Fits(std::uint64_t count) noexcept {
        if (failed_)
            return false;
        if (count > end_ - pos_) {
            Fail();
            return false;
        }
        return true;
    }
    // count (1 to 16) bytes at the position where the bytes at hand hold
    // them, else null; reads nothing. The bytes at hand never pass the
    // cursor's end, and the position never lies before them while they end
    // after it.
    const std::uint8_t* Near(std::size_t count) const noexcept {
        return pos_ + count <= handEnd_ && refills_ == s_->Refills() ? hand_ + (pos_ - handPos_)
                                                                     : nullptr;
    }
    std::uint64_t UnsignedFar(unsigned size) noexcept {
        if (size == 0 || size > 8) {
            Fail();
            return 0;
        }
        const std::uint8_t* p = Bytes(size);
        if (!p)
            return 0;
        pos_ += size;
        return LittleEndian(p, size);
    }
    // count (at most 16) bytes at the position, or null after failing.
    const std::uint8_t* Bytes(std::size_t count) noexcept {
        if (!Fits(count))
            return nullptr;
        std::size_t avail = 0;
        const std::uint8_t* p = AtHand(count, avail);
        if (!p || avail < count) {
            Fail();
            return nullptr;
        }
        return p;
    }
    // The bytes from the position on, at least min(want, Remaining()) of
    // them unless the file gives too few (want at most the window's size):
    // avail of them, at most Remaining(). Those at hand where they suffice,
    // else the section's; null where it gives none.
    const std::uint8_t* AtHand(std::size_t want, std::size_t& avail) noexcept {
        if (pos_ <= handEnd_ && (handEnd_ - pos_ >= want || handEnd_ == end_) && hand_ &&
            refills_ == s_->Refills()) {
            avail = static_cast<std::size_t>(handEnd_ - pos_);
            return hand_ + (pos_ - handPos_);
        }
        return Refill(want, avail);
    }
    [[gnu::noinline]] const std::uint8_t* Refill(std::size_t want, std::size_t& avail) noexcept {
        hand_ = nullptr;
        handEnd_ = 0;
        if (pos_ >= end_)
            return nullptr;
        std::size_t got = 0;
        const std::uint8_t* p = s_->At(pos_, want, got);
        if (!p)
            return nullptr;
        hand_ = p;
        handPos_ = pos_;
        handEnd_ = pos_ + std::min<std::uint64_t>(got, end_ - pos_);
        refills_ = s_->Refills();
        avail = static_cast<std::size_t>(handEnd_ - pos_);
        return p;
    }
    // A LEB128 from the bytes at hand p (avail of them, at least 10 unless
    // the cursor ends sooner) through decode, or 0 after failing.
    template <class T, class Decode>
    T Leb(const std::uint8_t* p, std::size_t avail, T& v, Decode&& decode) noexcept {
        if (failed_ || !p) {
            Fail();
            return 0;
        }
        const std::uint8_t* q = p;
        if (!decode(q, p + std::min<std::size_t>(avail, MaxLeb), v)) {
            Fail();
            return 0;
        }
        pos_ += static_cast<std::uint64_t>(q - p);
        return v;
    }
    void Fail() noexcept {
        if (!failed_) {
            failed_ = true;
            failedAt_ = pos_;
        }
        pos_ = end_;
    }

    SectionBytes* s_ = nullptr;
    std::uint64_t pos_ = 0;
    std::uint64_t end_ = 0;
    bool failed_ = false;
    // The bytes at hand: those of [handPos_, handEnd_), none past end_,
    // while the section has not read into its window since.
    const std::uint8_t* hand_ = nullptr;
    std::uint64_t handPos_ = 0;
    std::uint64_t handEnd_ = 0; // 0 where the position may lie before them
    std::uint32_t refills_ = 0;
    std::uint64_t failedAt_ = 0;
};

} // namespace rtl
