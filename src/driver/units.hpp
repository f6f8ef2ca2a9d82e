#pragma once
// The modules of the run-time layer, initialised in table order and finalised
// in reverse.

#include "../driver/exit.hpp"

#include <cstdint>

namespace rtl {

struct InitFinalEntry {
    TProcedure Initialization;
    TProcedure Finalization;
};

inline constexpr std::int32_t ModuleCount = 7;

struct InitFinalTable {
    std::int32_t TableCount;
    // Raised only after an initialisation has returned, lowered before each
    // finalisation: a Halt inside either never runs a module twice.
    std::int32_t InitCount;
    InitFinalEntry Procs[ModuleCount];
};

extern InitFinalTable InitFinal;

void InitializeUnits();
void FinalizeUnits();

} // namespace rtl
