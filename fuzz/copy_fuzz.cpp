// Random input files through the copy as the main procedure runs it, on real
// files with the run-time layer's text operations, compared byte for byte
// with the model of the reading rules. A record whose token is no number ends
// the copy as it ends the program: the handles are released without a close,
// so only the whole blocks already handed over remain.

#include "reading_model.hpp"

#include "base/ioresult.hpp"
#include "textfile/platform.hpp"
#include "textfile/textio.hpp"
#include "textfile/textrec.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace rtl;

struct Scratch {
    std::string input;
    std::string output;
};

const Scratch& Files() {
    static const Scratch files = [] {
        char dir[] = "/tmp/copy-fuzz-XXXXXX";
        if (!::mkdtemp(dir))
            std::abort();
        static std::string made = dir;
        std::atexit([] {
            ::unlink((made + "/subor1.txt").c_str());
            ::unlink((made + "/subor2.txt").c_str());
            ::rmdir(made.c_str());
        });
        return Scratch{made + "/subor1.txt", made + "/subor2.txt"};
    }();
    return files;
}

void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
}

std::string Get(const std::string& path) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

// Any result but the ones the copy expects is a failure of the layer.
void Expect(std::uint16_t code, std::uint16_t expected, const char* what) {
    if (code != expected) {
        std::fprintf(stderr, "%s: InOutRes %u, expected %u\n", what, code, expected);
        std::abort();
    }
}

TextRec F;
TextRec G;

struct Copied {
    bool invalid = false;
    int records = 0;
};

Copied CopyAsTheProgramDoes(const Scratch& files) {
    Copied c;
    Assign(F, ShortString(files.input));
    Assign(G, ShortString(files.output));
    Reset(F);
    Expect(IOResult(), 0, "Reset");
    Rewrite(G);
    Expect(IOResult(), 0, "Rewrite");
    for (;;) {
        bool end = Eof(F);
        Expect(IOResult(), 0, "Eof");
        if (end)
            break;
        std::int32_t x = -1;
        ReadInteger(F, x);
        if (std::uint16_t code = IOResult(); code != 0) {
            Expect(code, 106, "ReadInteger");
            c.invalid = true;
            // The end of the process: handles released, buffers lost.
            Do_Close(F.Handle);
            Do_Close(G.Handle);
            return c;
        }
        ReadlnEnd(F);
        Expect(IOResult(), 0, "ReadlnEnd");
        WriteInteger(0, G, x);
        Expect(IOResult(), 0, "WriteInteger");
        WritelnEnd(G);
        Expect(IOResult(), 0, "WritelnEnd");
        ++c.records;
    }
    Close(F);
    Expect(IOResult(), 0, "Close(F)");
    Close(G);
    Expect(IOResult(), 0, "Close(G)");
    Append(G);
    Expect(IOResult(), 0, "Append");
    WriteString(0, G, "Pocet zaznamov: ");
    WriteInteger(0, G, c.records);
    WritelnEnd(G);
    Expect(IOResult(), 0, "summary");
    Close(G);
    Expect(IOResult(), 0, "last Close(G)");
    return c;
}

void Differs(const char* what, const std::string& got, const std::string& expected) {
    std::fprintf(stderr, "%s differs: %zu bytes, model %zu bytes\n", what, got.size(),
                 expected.size());
    std::size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i])
        ++i;
    std::fprintf(stderr, "first difference at byte %zu\n", i);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& files = Files();
    Put(files.input, data, size);
    Copied copied = CopyAsTheProgramDoes(files);
    std::string got = Get(files.output);
    model::Copy expected =
        model::CopyRecords(std::string_view(reinterpret_cast<const char*>(data), size));
    if (copied.invalid != expected.invalid || copied.records != expected.records) {
        std::fprintf(stderr, "copied %d records%s, model %d%s\n", copied.records,
                     copied.invalid ? " then an invalid token" : "", expected.records,
                     expected.invalid ? " then an invalid token" : "");
        std::abort();
    }
    if (got != expected.output)
        Differs("subor2.txt", got, expected.output);
    return 0;
}
