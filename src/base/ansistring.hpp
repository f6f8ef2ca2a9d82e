#pragma once
// A reference-counted byte string; the empty string is a null reference.
// One thread: the count is a plain integer.

#include <cstdint>
#include <string_view>

namespace rtl {

class AnsiString {
  public:
    AnsiString() noexcept = default;
    // Allocates from the heap; exhaustion is run-time error 203.
    explicit AnsiString(std::string_view s);
    AnsiString(const AnsiString& other) noexcept;
    AnsiString(AnsiString&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    AnsiString& operator=(const AnsiString& other) noexcept;
    AnsiString& operator=(AnsiString&& other) noexcept;
    ~AnsiString() { release(); }

    std::int32_t length() const noexcept { return rep_ ? rep_->length : 0; }
    bool empty() const noexcept { return rep_ == nullptr; }
    const char* data() const noexcept { return rep_ ? rep_->chars : ""; }
    std::string_view view() const noexcept { return {data(), static_cast<std::size_t>(length())}; }
    std::int32_t refcount() const noexcept { return rep_ ? rep_->refcount : 0; }
    void clear() noexcept { release(); }

    friend bool operator==(const AnsiString& a, std::string_view b) noexcept {
        return a.view() == b;
    }

  private:
    struct Rep {
        std::int32_t refcount;
        std::int32_t length;
        char chars[1];
    };
    void release() noexcept;
    Rep* rep_ = nullptr;
};

} // namespace rtl
