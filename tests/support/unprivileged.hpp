#pragma once
// Root passes every permission check, so the tests of permissions run their
// subject as the unprivileged user "nobody" (POSIX hosts).

namespace support {

// In a child process: when it runs as root, it takes the user and group
// nobody (65534) and drops every supplementary group; otherwise it stays as
// it is. False when the change failed, and the child must not go on.
bool BecomeUnprivileged();

} // namespace support
