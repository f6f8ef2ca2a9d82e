#pragma once
// A bounds-checked reader over bytes of a file format (ELF, PE, DWARF).
// Every read checks what is left first. The first read that does not fit
// marks the cursor failed and moves it to the end; from then on every read
// gives 0 or an empty result, so a loop over damaged data runs out instead
// of reading outside the bytes or going round again. Multi-byte values are
// little-endian. Nothing here allocates or throws.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rtl {

// Reads count bytes at offset of a file into buffer; false for a short read
// or a failure.
using ReadAtFn = bool (*)(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count);

// The LEB128 decoding of every cursor here, one for unsigned values and one
// for signed ones: the value at p, of at most 10 bytes and not past end,
// bits beyond 64 dropped. p ends after the bytes read; false, p where it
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

class ByteCursor {
  public:
    constexpr ByteCursor() noexcept = default;
    constexpr explicit ByteCursor(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    constexpr std::size_t Pos() const noexcept { return pos_; }
    constexpr std::size_t Size() const noexcept { return bytes_.size(); }
    constexpr std::size_t Remaining() const noexcept { return bytes_.size() - pos_; }
    constexpr bool AtEnd() const noexcept { return pos_ == bytes_.size(); }
    // A read or move did not fit; kept until the cursor is replaced.
    constexpr bool Failed() const noexcept { return failed_; }
    // The position at which the first failure happened.
    constexpr std::size_t FailedAt() const noexcept { return failedAt_; }
    constexpr std::span<const std::uint8_t> Bytes() const noexcept { return bytes_; }

    // Moves to an absolute position; beyond the end fails.
    constexpr void Seek(std::uint64_t pos) noexcept {
        if (failed_)
            return;
        if (pos > bytes_.size())
            return Fail();
        pos_ = static_cast<std::size_t>(pos);
    }
    constexpr void Skip(std::uint64_t count) noexcept {
        if (Fits(count))
            pos_ += static_cast<std::size_t>(count);
    }

    constexpr std::uint8_t U8() noexcept { return static_cast<std::uint8_t>(Unsigned(1)); }
    constexpr std::uint16_t U16() noexcept { return static_cast<std::uint16_t>(Unsigned(2)); }
    constexpr std::uint32_t U32() noexcept { return static_cast<std::uint32_t>(Unsigned(4)); }
    constexpr std::uint64_t U64() noexcept { return Unsigned(8); }
    constexpr std::int8_t S8() noexcept { return static_cast<std::int8_t>(U8()); }

    // A little-endian value of 1 to 8 bytes; any other size fails.
    constexpr std::uint64_t Unsigned(unsigned size) noexcept {
        if (size == 0 || size > 8) {
            Fail();
            return 0;
        }
        if (!Fits(size))
            return 0;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
        pos_ += size;
        return v;
    }
    // A section offset: 4 bytes in 32-bit DWARF, 8 in 64-bit DWARF.
    constexpr std::uint64_t Offset(bool dwarf64) noexcept { return Unsigned(dwarf64 ? 8 : 4); }

    // LEB128 of at most 10 bytes; bits beyond 64 are dropped, a longer
    // encoding fails.
    constexpr std::uint64_t Uleb() noexcept {
        if (failed_)
            return 0;
        const std::uint8_t* p = bytes_.data() + pos_;
        std::uint64_t v = 0;
        if (!DecodeUleb(p, bytes_.data() + bytes_.size(), v))
            return FailLeb();
        pos_ = static_cast<std::size_t>(p - bytes_.data());
        return v;
    }
    constexpr std::int64_t Sleb() noexcept {
        if (failed_)
            return 0;
        const std::uint8_t* p = bytes_.data() + pos_;
        std::int64_t v = 0;
        if (!DecodeSleb(p, bytes_.data() + bytes_.size(), v))
            return FailLeb();
        pos_ = static_cast<std::size_t>(p - bytes_.data());
        return v;
    }

    // A string ending at a zero byte that lies inside the bytes; the view
    // excludes the zero. Without a zero the cursor fails.
    constexpr std::string_view CString() noexcept {
        if (failed_)
            return {};
        for (std::size_t i = pos_; i < bytes_.size(); ++i) {
            if (bytes_[i] == 0) {
                std::string_view s(reinterpret_cast<const char*>(bytes_.data()) + pos_, i - pos_);
                pos_ = i + 1;
                return s;
            }
        }
        Fail();
        return {};
    }

    // The next count bytes, consumed.
    constexpr std::span<const std::uint8_t> Take(std::uint64_t count) noexcept {
        if (!Fits(count))
            return {};
        std::span<const std::uint8_t> s = bytes_.subspan(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return s;
    }
    // A cursor over the next count bytes, which this cursor passes over.
    constexpr ByteCursor Sub(std::uint64_t count) noexcept {
        bool ok = Fits(count);
        ByteCursor c(Take(ok ? count : 0));
        if (!ok)
            c.Fail();
        return c;
    }

  private:
    constexpr bool Fits(std::uint64_t count) noexcept {
        if (failed_)
            return false;
        if (count > bytes_.size() - pos_) {
            Fail();
            return false;
        }
        return true;
    }
    // A LEB128 that does not end in time fails where its bytes ran out.
    constexpr int FailLeb() noexcept {
        pos_ += std::min<std::size_t>(10, bytes_.size() - pos_);
        Fail();
        return 0;
    }
    constexpr void Fail() noexcept {
        if (!failed_) {
            failed_ = true;
            failedAt_ = pos_;
        }
        pos_ = bytes_.size();
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t failedAt_ = 0;
    bool failed_ = false;
};

} // namespace rtl
