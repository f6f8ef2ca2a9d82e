// The executable's entry point. Linked into every program that runs inside
// the process frame; each supplies its own main procedure, app::main.

#include "driver/entry.hpp"
#include "driver/program.hpp"

namespace {

rtl::TEntryInformation StartupEntryInformation;

void SetupEntryInformation() {
    StartupEntryInformation = {&rtl::InitFinal, nullptr, rtl::asm_exit, app::main, false};
}

[[noreturn]] void ProcessEntry() {
    rtl::IsConsole = true;
    SetupEntryInformation();
    rtl::Exe_Entry(StartupEntryInformation);
}

} // namespace

int main() {
    ProcessEntry();
}
