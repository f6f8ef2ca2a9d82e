/*
 * Gives the error classes their out-of-line definitions and manages the two shared heap-error
 * objects. InitExceptions installs the handlers for unhandled exceptions and for run-time errors
 * and builds the objects; DoneExceptions unlocks and releases them but leaves the handlers
 * installed.
 */
#include "errors/exceptions.hpp"

#include "base/ioresult.hpp"
#include "errors/except.hpp"
#include "errors/messages.hpp"
#include "errors/reports.hpp"

namespace rtl {

RTL_DEFINE_CLASS(Exception, TObject)
RTL_DEFINE_CLASS(EInOutError, Exception)
RTL_DEFINE_CLASS(EHeapMemoryError, Exception)
RTL_DEFINE_CLASS(EOutOfMemory, EHeapMemoryError)
RTL_DEFINE_CLASS(EInvalidPointer, EHeapMemoryError)
RTL_DEFINE_CLASS(EExternal, Exception)
RTL_DEFINE_CLASS(EInterror, EExternal)
RTL_DEFINE_CLASS(EDivByZero, EInterror)
RTL_DEFINE_CLASS(ERangeError, EInterror)
RTL_DEFINE_CLASS(EIntOverflow, EInterror)
RTL_DEFINE_CLASS(EMathError, EExternal)
RTL_DEFINE_CLASS(EInvalidOp, EMathError)
RTL_DEFINE_CLASS(EOverflow, EMathError)
RTL_DEFINE_CLASS(EAccessViolation, EExternal)
RTL_DEFINE_CLASS(EBusError, EAccessViolation)
RTL_DEFINE_CLASS(EControlC, EExternal)
RTL_DEFINE_CLASS(EPrivilege, EExternal)
RTL_DEFINE_CLASS(EExternalException, EExternal)
RTL_DEFINE_CLASS(EVariantError, Exception)
RTL_DEFINE_CLASS(EAbstractError, Exception)
RTL_DEFINE_CLASS(EInvalidCast, Exception)
RTL_DEFINE_CLASS(EAssertionFailed, Exception)
RTL_DEFINE_CLASS(EIntfCastError, Exception)
RTL_DEFINE_CLASS(ESafecallException, Exception)
RTL_DEFINE_CLASS(EConvertError, Exception)
RTL_DEFINE_CLASS(ENoThreadSupport, Exception)
RTL_DEFINE_CLASS(ENoWideStringSupport, Exception)

EOutOfMemory* OutOfMemory = nullptr;
EInvalidPointer* InvalidPointer = nullptr;

// AllowFree starts out false, so an object of this branch is released only after the flag has been
// set, as DoneExceptions does.
void EHeapMemoryError::FreeInstance() {
    if (AllowFree)
        TObject::FreeInstance();
}

void InitExceptions() {
    ExceptProc = CatchUnhandledException;
    OutOfMemory = new EOutOfMemory(LoadResString(SOutOfMemory));
    OutOfMemory->AllowFree = false;
    InvalidPointer = new EInvalidPointer(LoadResString(SInvalidPointer));
    InvalidPointer->AllowFree = false;
    // Set last, so that a run-time error arriving through this hook finds both shared objects
    // built.
    ErrorProc = RunErrorToExcept;
}

void DoneExceptions() {
    if (OutOfMemory) {
        // The flag must change before Free, or FreeInstance would keep the object. The null test
        // and the reset to null make a second call do nothing.
        OutOfMemory->AllowFree = true;
        OutOfMemory->Free();
        OutOfMemory = nullptr;
    }
    if (InvalidPointer) {
        InvalidPointer->AllowFree = true;
        InvalidPointer->Free();
        InvalidPointer = nullptr;
    }
}

} // namespace rtl
