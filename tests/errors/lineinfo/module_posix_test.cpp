// Which loaded object holds an address, in this very process.
#include "errors/lineinfo/module.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <dlfcn.h>
#include <link.h>
#include <string>

namespace {

std::string OwnPath() {
    char real[PATH_MAX];
    return realpath("/proc/self/exe", real) ? real : "";
}

[[gnu::noinline]] void SomeCode() {
    asm volatile("");
}

TEST(GetModuleByAddr, ThisProgram) {
    std::uintptr_t base = 1;
    rtl::ShortString name;
    rtl::GetModuleByAddr(reinterpret_cast<const void*>(&SomeCode), base, name);
    // The tests are built at fixed addresses, as the program is.
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(name.view(), OwnPath());
}

TEST(GetModuleByAddr, ASharedLibraryGivesItsLoadBiasAndFile) {
    void* code = dlsym(RTLD_DEFAULT, "getpid");
    ASSERT_NE(code, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(code, &info), 0);
    ASSERT_NE(std::string(info.dli_fname).find("libc"), std::string::npos) << info.dli_fname;
    std::uintptr_t base = 0;
    rtl::ShortString name;
    rtl::GetModuleByAddr(code, base, name);
    EXPECT_EQ(name.view(), info.dli_fname);
    // The library's first segment is linked at 0, so its bias is where it lies.
    EXPECT_EQ(base, reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

TEST(GetModuleByAddr, AnAddressNoObjectHolds) {
    int onTheStack = 0;
    for (const void* address :
         {static_cast<const void*>(&onTheStack), static_cast<const void*>(nullptr)}) {
        std::uintptr_t base = 1;
        rtl::ShortString name;
        name = "stale";
        rtl::GetModuleByAddr(address, base, name);
        EXPECT_EQ(base, 0u);
        EXPECT_EQ(name.view(), OwnPath());
    }
}

// The program's own file is reached through the kernel's reference to it,
// whatever name the lookup gave; a library's by its name.
TEST(GetModuleFile, TheProgramThroughItsOwnReferenceALibraryByName) {
    void* library = dlsym(RTLD_DEFAULT, "getpid");
    ASSERT_NE(library, nullptr);
    int onTheStack = 0;
    const struct {
        const char* what;
        const void* address;
        const char* file; // nullptr: the name itself
    } rows[] = {
        {"program", reinterpret_cast<const void*>(&SomeCode), "/proc/self/exe"},
        {"nothing", &onTheStack, "/proc/self/exe"},
        {"library", library, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::uintptr_t base = 0;
        rtl::ShortString name, file;
        rtl::GetModuleByAddr(row.address, base, name);
        file = "stale";
        rtl::GetModuleFile(row.address, name, file);
        EXPECT_EQ(file.view(), row.file ? std::string_view(row.file) : name.view());
        // Given another name, the program's file is still its own.
        rtl::GetModuleFile(row.address, rtl::ShortString("/elsewhere/copyrecords (deleted)"), file);
        if (row.file) {
            EXPECT_EQ(file.view(), row.file);
        }
    }
}

} // namespace
