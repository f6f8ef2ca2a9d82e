/*
 * Copies share one heap block of count, length and characters; only the count changes, and the
 * last release frees the block.
 */
#include "base/ansistring.hpp"

#include "base/heap.hpp"

#include <cstddef>
#include <cstring>

namespace rtl {

AnsiString::AnsiString(std::string_view s) {
    if (s.empty())
        return;
    // The header takes 8 bytes, so "abc" asks for 8 + 3 + 1 = 12.
    Rep* r = static_cast<Rep*>(GetMem(offsetof(Rep, chars) + s.size() + 1));
    r->refcount = 1;
    r->length = static_cast<std::int32_t>(s.size());
    std::memcpy(r->chars, s.data(), s.size());
    r->chars[s.size()] = '\0';
    rep_ = r;
}

AnsiString::AnsiString(const AnsiString& other) noexcept : rep_(other.rep_) {
    if (rep_)
        ++rep_->refcount;
}

AnsiString& AnsiString::operator=(const AnsiString& other) noexcept {
    // Counting first keeps a shared block alive through release() when both sides hold it, as in
    // self-assignment.
    if (other.rep_)
        ++other.rep_->refcount;
    release();
    rep_ = other.rep_;
    return *this;
}

AnsiString& AnsiString::operator=(AnsiString&& other) noexcept {
    if (this != &other) {
        release();
        rep_ = other.rep_;
        other.rep_ = nullptr;
    }
    return *this;
}

void AnsiString::release() noexcept {
    if (rep_ && --rep_->refcount == 0)
        FreeMem(rep_);
    rep_ = nullptr;
}

} // namespace rtl
