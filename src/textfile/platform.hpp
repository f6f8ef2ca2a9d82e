#pragma once
// The thin platform layer beneath the text files. Every failure is reported as
// the Windows system error number in Errno and turned into InOutRes by
// Errno2InoutRes; nothing here returns an error value.

#include "textfile/fileheader.hpp"

#include <cstdint>

namespace rtl {

// Open flags: the low two bits give the access.
inline constexpr std::int32_t AccessRead = 0;
inline constexpr std::int32_t AccessWrite = 1;
inline constexpr std::int32_t AccessReadWrite = 2;
inline constexpr std::int32_t OpenFlagAppend = 0x100;
inline constexpr std::int32_t OpenFlagCreate = 0x1000;
inline constexpr std::int32_t OpenFlagTextFile = 0x10000;
// Ours, beyond the record's flags: the reopen of a file the record knows, which
// must not wait for another party.
inline constexpr std::int32_t OpenFlagNoWait = 0x20000;

// Windows share-mode bits, also the vocabulary of the POSIX emulation.
inline constexpr std::uint32_t FILE_SHARE_READ = 1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 2;

extern THandle StdInputHandle;
extern THandle StdOutputHandle;
extern THandle StdErrorHandle;

extern thread_local std::int32_t Errno;

// name is NUL-terminated and rewritten in place by DoDirSeparators.
void Do_Open(FileHeader& f, char* name, std::int32_t flags);
std::int32_t Do_Read(THandle handle, void* address, std::int32_t count);
std::int32_t Do_Write(THandle handle, const void* address, std::int32_t count);
void Do_Close(THandle handle);
bool Do_IsDevice(THandle handle);
// Whether name (NUL-terminated) is a plain file, neither a device, a FIFO nor
// a directory: asked before opening what could give bytes, or wait for them,
// for ever.
bool Do_IsPlainFile(const char* name);
std::int64_t Do_SeekEnd(THandle handle);
std::int64_t Do_FilePos(THandle handle);
void Do_Seek(THandle handle, std::int64_t position);
std::int64_t Do_FileSize(THandle handle);
void DoDirSeparators(char* name);
void Errno2InoutRes();

// Fills id for an open handle and returns true; returns false, with nothing
// reported, when the platform cannot tell.
bool Do_FileIdentity(THandle handle, FileIdentity& id);

// The handles that Do_Open opened and Do_Close has not released: the files
// this process holds. A create-or-empty open refuses one of them, whatever
// name it comes by and whatever a lock said, since emptying it would destroy
// what another record reads or writes. HoldHandle returns false when the
// table is full; the open then fails, as the check could not be complete.
bool HoldHandle(THandle handle);
void ReleaseHandle(THandle handle);
// True when volume and index are those of a file held by a handle other
// than self.
bool HeldByThisProcess(const FileIdentity& id, THandle self);
// Share mode 0 asked for a lock that the filesystem could not give: nothing
// keeps another writer out of the file, and its writer must look for one.
void MarkUnlocked(THandle handle);
bool Do_Unlocked(THandle handle);

// What each platform supplies beneath the portable part of Do_Open.
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
extern const char DirectorySeparator;
// Returns the handle, or UnusedHandle with Errno set. A failed create-or-empty
// leaves no file behind that it made itself, and one that names a regular
// file this process holds fails with access denied before anything changes.
// mayWait false is for a reopen that expects a file it knows: where an open
// could wait for another party (a FIFO without its other end), it fails at
// once with access denied instead.
THandle PlatformCreateFile(const char* name, std::uint32_t access, std::uint32_t share,
                           std::uint32_t disposition, bool mayWait = true);
// The standard handles of the process, as the platform gives them.
void PlatformStdHandles(THandle& input, THandle& output, THandle& error);

} // namespace rtl
