// The platform layer on POSIX: handles are file descriptors, failures are
// reported as the Windows error numbers the text layer expects, and share
// mode 0 is an exclusive advisory lock.

#include "textfile/platform.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

const char DirectorySeparator = '/';

namespace {

struct ErrnoRow {
    int posix;
    std::int32_t windows;
};

constexpr ErrnoRow ErrnoTable[] = {
    {ENOENT, 2},  {ENOTDIR, 3},      {EMFILE, 4},   {ENFILE, 4},
    {EACCES, 5},  {EPERM, 5},        {EISDIR, 5},   {EBADF, 6},
    {EROFS, 19},  {ENOSPC, 112},     {EDQUOT, 112}, {EFBIG, 223},
    {EPIPE, 109}, {EWOULDBLOCK, 32}, {EEXIST, 183}, {ENAMETOOLONG, 206},
};
// EIO and everything unlisted: general failure.
constexpr std::int32_t UnlistedError = 31;

std::int32_t MapErrno(int e) {
    for (const ErrnoRow& row : ErrnoTable)
        if (row.posix == e)
            return row.windows;
    return UnlistedError;
}

void Fail(int e) {
    Errno = MapErrno(e);
    Errno2InoutRes();
}

// Only a conflict means another holder. A filesystem that cannot lock (NFS
// without local locks, some FUSE mounts) says so with one of these, and the
// file is then opened without the lock: 0.
std::int32_t LockFailure(int e) {
    if (e == EWOULDBLOCK)
        return 32;
    if (e == EBADF || e == ENOLCK || e == EOPNOTSUPP || e == EINVAL)
        return 0;
    return MapErrno(e);
}

FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            S_ISREG(st.st_mode)};
}

int OpenRetrying(const char* name, int oflags) {
    int fd;
    do
        fd = ::open(name, oflags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The path a create-or-empty open followed, which after a create is where it
// made the file: the name, or the end of the symbolic links it passed; and a
// link's text. Static: one thread, and a stack that may be small.
char CreatePath[PATH_MAX];
char LinkText[PATH_MAX];

// Whether the file was made is decided by the open that made it (O_EXCL),
// never by looking at the name before: an existing file is opened as it is,
// and a name that exists without a file behind it, a symbolic link whose
// target is missing, is followed link by link to where O_EXCL can create.
int OpenOrCreate(const char* name, int oflags, bool& created) {
    created = false;
    char* const path = CreatePath;
    const char* const target = LinkText;
    std::size_t length = std::strlen(name);
    if (length >= sizeof CreatePath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(path, name, length + 1);
    // As many links as the kernel follows in one lookup, and a few rounds
    // for names that change under the open.
    for (int round = 0; round < 48; ++round) {
        int fd = OpenRetrying(path, oflags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = OpenRetrying(path, oflags | O_CREAT | O_EXCL);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        if (errno != EEXIST)
            return fd;
        ssize_t n = ::readlink(path, LinkText, sizeof LinkText);
        // Not a link: a file made in between, opened on the next round.
        if (n < 0 && (errno == EINVAL || errno == ENOENT))
            continue;
        if (n < 0)
            return -1;
        if (static_cast<std::size_t>(n) == sizeof LinkText) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // A relative target is relative to the link's own directory.
        std::size_t dir = 0;
        if (target[0] != '/')
            if (const char* slash = std::strrchr(path, '/'))
                dir = static_cast<std::size_t>(slash - path) + 1;
        if (dir + static_cast<std::size_t>(n) >= sizeof CreatePath) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(path + dir, target, static_cast<std::size_t>(n));
        path[dir + static_cast<std::size_t>(n)] = '\0';
    }
    errno = ELOOP;
    return -1;
}

// Undoes the create of a failed open: the file goes only while its path
// still names it and no one else holds it.
void RemoveCreated(int fd) {
    struct stat mine, named;
    if (::fstat(fd, &mine) != 0 || ::lstat(CreatePath, &named) != 0 ||
        mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && LockFailure(errno) != 0)
        return;
    ::unlink(CreatePath);
}

} // namespace

THandle PlatformCreateFile(const char* name, std::uint32_t access, std::uint32_t share,
                           std::uint32_t disposition, bool mayWait) {
    int oflags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        oflags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    // Without a reader or writer at the other end a FIFO would hold the open
    // for ever; non-blocking, it fails at once (ENXIO for a writer).
    if (!mayWait)
        oflags |= O_NONBLOCK;
    // Never O_TRUNC: a file that another opener holds must not be emptied.
    bool created = false;
    int fd = disposition == CREATE_ALWAYS ? OpenOrCreate(name, oflags, created)
                                          : OpenRetrying(name, oflags);
    if (fd < 0) {
        Errno = !mayWait && errno == ENXIO ? 5 : MapErrno(errno);
        return UnusedHandle;
    }
    // Every transfer waits as usual. Flags that cannot be read are never
    // written back: -1 would set every flag there is.
    if (!mayWait) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            int e = errno;
            if (created)
                RemoveCreated(fd);
            ::close(fd);
            Errno = MapErrno(e);
            return UnusedHandle;
        }
    }
    // A closed standard descriptor would lend its number to the file, and
    // Close never releases a standard handle: keep files above them.
    if (fd <= 2) {
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        int e = errno;
        if (moved < 0) {
            if (created)
                RemoveCreated(fd);
            ::close(fd);
            // EINVAL: no number above 2 lies under the open-file limit.
            Errno = e == EINVAL ? 4 : MapErrno(e);
            return UnusedHandle;
        }
        ::close(fd);
        fd = moved;
    }
    struct stat st;
    int error = 0;
    bool held = HoldHandle(fd);
    if (!held)
        error = 4; // too many open files
    else if (::fstat(fd, &st) != 0)
        error = MapErrno(errno);
    else if (S_ISDIR(st.st_mode))
        error = 5; // as on Windows
    else if (S_ISREG(st.st_mode)) {
        // Decided by identity before the lock, which a filesystem may not
        // give: another name of the input, emptied, would lose it.
        if (disposition == CREATE_ALWAYS && HeldByThisProcess(IdentityOf(st), fd))
            error = 5;
        else if (share == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = LockFailure(errno);
            if (!error)
                MarkUnlocked(fd);
        }
        if (!error && disposition == CREATE_ALWAYS && ::ftruncate(fd, 0) != 0)
            error = MapErrno(errno);
    }
    if (error) {
        if (held)
            ReleaseHandle(fd);
        if (created)
            RemoveCreated(fd);
        ::close(fd);
        Errno = error;
        return UnusedHandle;
    }
    return fd;
}

std::int32_t Do_Read(THandle handle, void* address, std::int32_t count) {
    ssize_t n;
    do
        n = ::read(static_cast<int>(handle), address, static_cast<std::size_t>(count));
    while (n < 0 && errno == EINTR);
    if (n >= 0)
        return static_cast<std::int32_t>(n);
    // A vanished writer is a plain end of input.
    if (errno != EPIPE)
        Fail(errno);
    return 0;
}

std::int32_t Do_Write(THandle handle, const void* address, std::int32_t count) {
    auto p = static_cast<const char*>(address);
    std::int32_t done = 0;
    while (done < count) {
        ssize_t n =
            ::write(static_cast<int>(handle), p + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

void Do_Close(THandle handle) {
    ReleaseHandle(handle);
    if (!Do_IsDevice(handle))
        ::close(static_cast<int>(handle));
}

bool Do_IsDevice(THandle handle) {
    struct stat st;
    return ::fstat(static_cast<int>(handle), &st) == 0 && S_ISCHR(st.st_mode);
}

// Asked by name, before any open: opening a FIFO for reading waits for a
// writer.
bool Do_IsPlainFile(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::int64_t SeekTo(THandle handle, std::int64_t offset, int whence) {
    off_t r = ::lseek(static_cast<int>(handle), offset, whence);
    if (r >= 0)
        return r;
    // Pipes and terminals have no position; moving in them is no error.
    if (errno != ESPIPE)
        Fail(errno);
    return 0;
}

} // namespace

std::int64_t Do_SeekEnd(THandle handle) {
    return SeekTo(handle, 0, SEEK_END);
}

std::int64_t Do_FilePos(THandle handle) {
    return SeekTo(handle, 0, SEEK_CUR);
}

void Do_Seek(THandle handle, std::int64_t position) {
    SeekTo(handle, position, SEEK_SET);
}

bool Do_FileIdentity(THandle handle, FileIdentity& id) {
    struct stat st;
    if (::fstat(static_cast<int>(handle), &st) != 0)
        return false;
    id = IdentityOf(st);
    return true;
}

void PlatformStdHandles(THandle& input, THandle& output, THandle& error) {
    input = 0;
    output = 1;
    error = 2;
}

} // namespace rtl
