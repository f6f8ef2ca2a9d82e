#pragma once
// The core module.

namespace rtl {

// Heap, exception stacks, processor probe, the standard files, InOutRes := 0.
void SystemInitialization();
// The standard handles, and the five standard files opened on them in a
// console program.
void SysInitStdIO();

} // namespace rtl
