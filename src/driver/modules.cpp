// The procedures of the modules after the core one.

#include "driver/modules.hpp"

#include "errors/exceptions.hpp"
#include "errors/messages.hpp"

namespace rtl {

void ObjectModelInitialization() {}

void ObjectModelFinalization() {
    FinalizeResourceStrings();
}

void UtilityInitialization() {
    // Of the utility module only the error layer reaches behaviour; the
    // conversion routines, national settings, version and configuration
    // directory are read by nothing on the program's paths.
    InitExceptions();
}

void UtilityFinalization() {
    DoneExceptions();
}

} // namespace rtl
