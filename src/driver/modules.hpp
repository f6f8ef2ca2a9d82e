#pragma once
// The initialisation and finalisation procedures of the object-model and
// utility modules; the core module's are in driver/system.hpp, the
// line-information module's in errors/lineinfo.hpp.

namespace rtl {

void ObjectModelInitialization();
void ObjectModelFinalization();
void UtilityInitialization();
void UtilityFinalization();

} // namespace rtl
