// The Windows program's version, as its file properties show it: the
// version resource read through the version API, and the version in the
// identity of its manifest. Both come from the one version of the build.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program is found relative to the running test executable, not the current directory, so the
// tests can be started from anywhere.
fs::path ProgramPath() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(std::string(path, n)).parent_path() / COPYRECORDS_FROM_TESTS;
}

// Loads the program's whole version block before each test. VerQueryValueA hands out pointers into
// info_, so the buffer must stay unchanged while such a pointer is in use.
class VersionResource : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string path = ProgramPath().string();
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        // A size of zero means failure. A fatal assertion in SetUp also keeps the test body from
        // running on an empty buffer.
        ASSERT_NE(size, 0u) << path << ": no version information, error " << GetLastError();
        info_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info_.data()));
    }

    std::string Text(const char* name) {
        // The middle part of the key selects one string table by language and code page; texts
        // stored under another table are not found.
        std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(info_.data(), key.c_str(), &value, &length) || length == 0)
            return "(none)";
        // For texts the length includes the terminating null, which is dropped here; the zero
        // length was ruled out above, so the subtraction cannot wrap.
        return std::string(static_cast<const char*>(value), length - 1);
    }

    std::vector<char> info_;
};

TEST_F(VersionResource, FixedVersionsAreTheBuildsVersion) {
    void* value = nullptr;
    UINT length = 0;
    // The root key "\\" selects the fixed, binary part of the block instead of a text.
    ASSERT_TRUE(VerQueryValueA(info_.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD high = MAKELONG(COPYRECORDS_VERSION_MINOR, COPYRECORDS_VERSION_MAJOR);
    const DWORD low = MAKELONG(COPYRECORDS_VERSION_TWEAK, COPYRECORDS_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// A missing text comes back as "(none)", so it shows up as an ordinary mismatch.
TEST_F(VersionResource, TextsNameTheProgramAndItsVersion) {
    EXPECT_EQ(Text("FileVersion"), COPYRECORDS_VERSION);
    EXPECT_EQ(Text("ProductVersion"), COPYRECORDS_VERSION);
    EXPECT_EQ(Text("FileDescription"), COPYRECORDS_DESCRIPTION);
    EXPECT_EQ(Text("OriginalFilename"), "copyrecords.exe");
    EXPECT_EQ(Text("ProductName"), "copyrecords");
}

// The manifest, resource 1 of type RT_MANIFEST, as the loader finds it.
TEST(Manifest, AssemblyIdentityCarriesTheBuildsVersion) {
    std::string path = ProgramPath().string();
    // Mapped as data only: the program's code is not run and its imports are not resolved.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << path;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(module, found);
    ASSERT_NE(loaded, nullptr);
    // Copied with its explicit size, as the resource need not end in a null, and before
    // FreeLibrary, which ends the life of the mapped bytes.
    std::string manifest(static_cast<const char*>(LockResource(loaded)),
                         SizeofResource(module, found));
    FreeLibrary(module);
    std::string identity =
        std::string("<assemblyIdentity type=\"win32\" name=\"copyrecords\" version=\"") +
        COPYRECORDS_VERSION_QUAD + "\"";
    EXPECT_NE(manifest.find(identity), std::string::npos) << manifest;
}

} // namespace
