// The module that holds an address, checked against what the loader says.

#include "errors/lineinfo/module.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace rtl {
namespace {

std::string FileOf(HMODULE module) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, n);
}

std::string Lower(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    return r;
}

void Here() {}

TEST(GetModuleByAddr, CodeOfTheProgram) {
    std::uintptr_t base = 1;
    ShortString name;
    GetModuleByAddr(reinterpret_cast<const void*>(&Here), base, name);
    EXPECT_EQ(base, reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
    EXPECT_EQ(name.view(), FileOf(nullptr));
}

TEST(GetModuleByAddr, CodeOfASystemLibrary) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    std::uintptr_t base = 1;
    ShortString name;
    GetModuleByAddr(reinterpret_cast<const void*>(GetProcAddress(kernel, "GetTickCount")), base,
                    name);
    EXPECT_EQ(base, reinterpret_cast<std::uintptr_t>(kernel));
    EXPECT_EQ(name.view(), FileOf(kernel));
    EXPECT_TRUE(Lower(name.view()).ends_with("kernel32.dll")) << name.view();
}

// Memory that no module holds: its region has an allocation base, but no
// file, so no line table will be looked for.
TEST(GetModuleByAddr, HeapMemoryHasNoFile) {
    void* block = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(block, nullptr);
    std::uintptr_t base = 1;
    ShortString name("stale");
    GetModuleByAddr(static_cast<char*>(block) + 100, base, name);
    VirtualFree(block, 0, MEM_RELEASE);
    EXPECT_EQ(base, reinterpret_cast<std::uintptr_t>(block));
    EXPECT_TRUE(name.empty()) << name.view();
}

// An address the system will not describe: the program's own file, and no
// base.
TEST(GetModuleByAddr, UnansweredAddressGivesTheProgram) {
    std::uintptr_t base = 1;
    ShortString name;
    GetModuleByAddr(reinterpret_cast<const void*>(~std::uintptr_t{0} - 0xFFF), base, name);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(name.view(), FileOf(nullptr));
}

} // namespace
} // namespace rtl
