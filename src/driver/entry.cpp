#include "driver/entry.hpp"

#include "errors/faults.hpp"

namespace rtl {

bool IsConsole = false;
TEntryInformation EntryInformation = {};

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
