// The copy a user would write instead of copyrecords, for decimal input:
// 256-byte read and write calls on subor1.txt and the output, each line's
// first token taken by std::from_chars and written back by std::to_chars with
// CR LF, then the summary line appended after a second open. It knows only
// plain decimal numbers, so it serves the int32 and small inputs alone.
//
//   fromchars_peer [FROM [TO]]     defaults: subor1.txt peer.txt

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t Block = 256;

struct Output {
    int fd = -1;
    char buf[Block];
    std::size_t used = 0;

    void Flush() {
        if (used > 0 && ::write(fd, buf, used) != static_cast<ssize_t>(used)) {
            std::perror("fromchars_peer: write");
            std::exit(1);
        }
        used = 0;
    }
    // Full blocks only, as copyrecords hands them over: the same writes.
    void Put(const char* text, std::size_t n) {
        if (n > Block - used) {
            const std::size_t room = Block - used;
            std::memcpy(buf + used, text, room);
            used = Block;
            Flush();
            text += room;
            n -= room;
        }
        std::memcpy(buf + used, text, n);
        used += n;
    }
    void Number(long value) {
        char text[24];
        char* end = std::to_chars(text, text + sizeof text, value).ptr;
        end[0] = '\r';
        end[1] = '\n';
        Put(text, static_cast<std::size_t>(end + 2 - text));
    }
};

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

int main(int argc, char** argv) {
    const char* from = argc > 1 ? argv[1] : "subor1.txt";
    const char* to = argc > 2 ? argv[2] : "peer.txt";
    const int in = ::open(from, O_RDONLY);
    Output out;
    out.fd = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out.fd < 0) {
        std::perror("fromchars_peer: open");
        return 1;
    }
    // What is left of a line that a read cut stays in front of the next read.
    char buf[2 * Block];
    std::size_t pos = 0, len = 0;
    bool atEnd = false;
    long count = 0;
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(buf + pos, '\n', len - pos));
        if (!nl && !atEnd) {
            std::memmove(buf, buf + pos, len - pos);
            len -= pos;
            pos = 0;
            const ssize_t n = ::read(in, buf + len, Block);
            if (n < 0) {
                std::perror("fromchars_peer: read");
                return 1;
            }
            atEnd = n == 0;
            len += static_cast<std::size_t>(n);
            continue;
        }
        const char* p = buf + pos;
        const char* end = nl ? nl : buf + len;
        while (p < end && IsBlank(*p))
            ++p;
        if (p == end) {
            if (!nl)
                break;
            pos = static_cast<std::size_t>(nl + 1 - buf);
            continue;
        }
        long value = 0;
        std::from_chars(p, end, value);
        out.Number(value);
        ++count;
        pos = nl ? static_cast<std::size_t>(nl + 1 - buf) : len;
    }
    out.Flush();
    ::close(in);
    ::close(out.fd);
    out.fd = ::open(to, O_WRONLY | O_APPEND);
    if (out.fd < 0) {
        std::perror("fromchars_peer: open");
        return 1;
    }
    out.Put("Pocet zaznamov: ", 16);
    out.Number(count);
    out.Flush();
    ::close(out.fd);
    return 0;
}
