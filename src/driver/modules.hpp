#pragma once
// The initialisation and finalisation procedures of the modules.

namespace rtl {

// The core module: heap, exception stacks, processor probe, standard files.
void SystemInitialization();
void ObjectModelInitialization();
void ObjectModelFinalization();
void LineInfoInitialization();
void LineInfoFinalization();
void UtilityInitialization();
void UtilityFinalization();

} // namespace rtl
