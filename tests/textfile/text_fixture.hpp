#pragma once
// A scratch directory of real files, and the settings every text-file test
// starts from and leaves behind.

#include "base/ioresult.hpp"
#include "textfile/platform.hpp"
#include "textfile/textio.hpp"
#include "textfile/textrec.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace rtl::test {

using support::ScratchDir;

class TextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InOutRes = 0;
        PlatformStdHandles(StdInputHandle, StdOutputHandle, StdErrorHandle);
    }

    void TearDown() override {
        // Release whatever a failed test left open, so no handle or lock
        // outlives it.
        for (TextRec* t : {&f, &g}) {
            InOutRes = 0;
            if (t->Mode == ModeInput || t->Mode == ModeOutput)
                Close(*t);
        }
        InOutRes = 0;
        FileMode = savedFileMode_;
        DefaultTextLineBreakStyle = savedLineBreakStyle_;
        CtrlZMarksEOF = savedCtrlZ_;
        PlatformStdHandles(StdInputHandle, StdOutputHandle, StdErrorHandle);
    }

    std::string Path(std::string_view name) const { return (dir_.path() / name).string(); }

    void WriteFile(std::string_view name, std::string_view bytes) const {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << Path(name);
    }

    std::string ReadFile(std::string_view name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    bool Exists(std::string_view name) const { return std::filesystem::exists(Path(name)); }

    std::uintmax_t SizeOf(std::string_view name) const {
        return std::filesystem::file_size(Path(name));
    }

    // Binds t to a file of the scratch directory.
    void AssignTo(TextRec& t, std::string_view name) const { Assign(t, ShortString(Path(name))); }

    // Writes the line 12 to a new out.txt through f and closes it: the file
    // that a later Append of f must find again.
    void LeaveOutputWritten() {
        AssignTo(f, "out.txt");
        Rewrite(f);
        WriteInteger(0, f, 12);
        WritelnEnd(f);
        Close(f);
    }

    ScratchDir dir_;
    // An open of a file that must fail, and the code it leaves in InOutRes.
    struct FailedOpen {
        const char* name;
        void (*open)(TextRec&);
        const char* file;
        std::uint16_t code;
    };

    // Each row's open through f fails with its code, leaves no platform error
    // behind and the record closed.
    void ExpectOpensFail(std::initializer_list<FailedOpen> rows) {
        for (const FailedOpen& row : rows) {
            SCOPED_TRACE(row.name);
            InOutRes = 0;
            AssignTo(f, row.file);
            row.open(f);
            EXPECT_EQ(InOutRes, row.code);
            EXPECT_EQ(Errno, 0);
            EXPECT_EQ(f.Mode, ModeClosed);
            EXPECT_EQ(f.Handle, UnusedHandle);
        }
    }

    // Two records for the tests; whatever is left open is closed at the end.
    TextRec f{};
    TextRec g{};

  private:
    std::uint8_t savedFileMode_ = FileMode;
    std::int32_t savedLineBreakStyle_ = DefaultTextLineBreakStyle;
    bool savedCtrlZ_ = CtrlZMarksEOF;
};

} // namespace rtl::test
