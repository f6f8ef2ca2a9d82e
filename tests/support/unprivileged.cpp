#include "support/unprivileged.hpp"

#include <grp.h>
#include <unistd.h>

namespace support {

namespace {

constexpr uid_t NobodyId = 65534;

} // namespace

// Groups first: once the user is nobody, the groups can no longer change.
bool BecomeUnprivileged() {
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(NobodyId, NobodyId, NobodyId) == 0 &&
           ::setresuid(NobodyId, NobodyId, NobodyId) == 0;
}

} // namespace support
