// Which loaded object holds an address, in this very process.
#include "errors/module.hpp"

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

} // namespace
