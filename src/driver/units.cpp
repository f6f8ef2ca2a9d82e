#include "driver/units.hpp"

#include "base/cpu.hpp"
#include "driver/entry.hpp"
#include "driver/modules.hpp"
#include "driver/system.hpp"
#include "errors/lineinfo/lineinfo.hpp"

namespace rtl {

InitFinalTable InitFinal = {
    ModuleCount,
    0,
    {
        {SystemInitialization, nullptr},
        {ObjectModelInitialization, ObjectModelFinalization},
        {LineInfoInitialization, LineInfoFinalization},
        // The resource manager, the type-information strings and the class
        // library's lists, locks and events reach no output of the program:
        // their modules keep their places in the order with nothing to run.
        {nullptr, nullptr},
        {UtilityInitialization, UtilityFinalization},
        {nullptr, nullptr},
        {nullptr, nullptr},
    },
};

void InitializeUnits() {
    OS_Supports_SSE = false;
    InitFinalTable& table = EntryInformation.InitFinal ? *EntryInformation.InitFinal : InitFinal;
    for (std::int32_t i = 1; i <= table.TableCount; ++i) {
        if (table.Procs[i - 1].Initialization)
            table.Procs[i - 1].Initialization();
        table.InitCount = i;
    }
}

void FinalizeUnits() {
    InitFinalTable& table = EntryInformation.InitFinal ? *EntryInformation.InitFinal : InitFinal;
    while (table.InitCount > 0) {
        --table.InitCount;
        if (table.Procs[table.InitCount].Finalization)
            table.Procs[table.InitCount].Finalization();
    }
}

} // namespace rtl
