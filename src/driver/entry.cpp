#include "driver/entry.hpp"

#include "errors/faults.hpp"

namespace rtl {

bool IsConsole = false;
TEntryInformation EntryInformation = {};
std::uintptr_t StackTop = 0;
std::uintptr_t StackLength = 0;
std::uintptr_t StackBottom = 0;
std::uint32_t _SS = 0;

void asm_exit() {}

void Exe_Entry(const TEntryInformation& info) {
    EntryInformation = info;
    // Before any module: the processor probe of the core module relies on it.
    Install_Exception_Handlers();
    StackTop = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    _SS = PlatformStackSegment();
    CallWithEndedFrameChain(EntryInformation.PascalMain);
}

} // namespace rtl
