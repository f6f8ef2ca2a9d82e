#pragma once
// The error exception classes. Each knows its name and its base; the report
// prints the name and Catches tests the chain.

#include "../base/ansistring.hpp"
#include "../base/frames.hpp"
#include "../errors/objects.hpp"

#include <cstdint>

namespace rtl {

// A class of the tree with the constructors of its base; further members,
// such as a field of its own, follow the base.
#define RTL_EXCEPTION_CLASS(Name, Base, ...)                                                       \
    class Name : public Base {                                                                     \
        RTL_DECLARE_CLASS(Name)                                                                    \
      public:                                                                                      \
        using Base::Base;                                                                          \
        __VA_ARGS__                                                                                \
    };

class Exception : public TObject {
    RTL_DECLARE_CLASS(Exception)
  public:
    // Create: the object takes a counted reference to the message.
    explicit Exception(const AnsiString& message) : Message(message) {}
    // CreateFmt with the one integer argument this system formats.
    static Exception* CreateFmt(const char* format, std::int32_t argument);

    AnsiString Message;
    std::int32_t HelpContext = 0;
};

RTL_EXCEPTION_CLASS(EInOutError, Exception, std::int32_t ErrorCode = 0;)

class EHeapMemoryError : public Exception {
    RTL_DECLARE_CLASS(EHeapMemoryError)
  public:
    using Exception::Exception;
    // While false, FreeInstance keeps the object and its message.
    bool AllowFree = false;
    void FreeInstance() override;
};

RTL_EXCEPTION_CLASS(EExternal, Exception, std::uint32_t ExceptionRecord = 0;)
RTL_EXCEPTION_CLASS(EVariantError, Exception, std::int32_t ErrCode = 0;)
RTL_EXCEPTION_CLASS(EOutOfMemory, EHeapMemoryError)
RTL_EXCEPTION_CLASS(EInvalidPointer, EHeapMemoryError)
RTL_EXCEPTION_CLASS(EInterror, EExternal)
RTL_EXCEPTION_CLASS(EDivByZero, EInterror)
RTL_EXCEPTION_CLASS(ERangeError, EInterror)
RTL_EXCEPTION_CLASS(EIntOverflow, EInterror)
RTL_EXCEPTION_CLASS(EMathError, EExternal)
RTL_EXCEPTION_CLASS(EInvalidOp, EMathError)
RTL_EXCEPTION_CLASS(EOverflow, EMathError)
RTL_EXCEPTION_CLASS(EAccessViolation, EExternal)
RTL_EXCEPTION_CLASS(EBusError, EAccessViolation)
RTL_EXCEPTION_CLASS(EControlC, EExternal)
RTL_EXCEPTION_CLASS(EPrivilege, EExternal)
RTL_EXCEPTION_CLASS(EExternalException, EExternal)
RTL_EXCEPTION_CLASS(EAbstractError, Exception)
RTL_EXCEPTION_CLASS(EInvalidCast, Exception)
RTL_EXCEPTION_CLASS(EAssertionFailed, Exception)
RTL_EXCEPTION_CLASS(EIntfCastError, Exception)
RTL_EXCEPTION_CLASS(ESafecallException, Exception)
RTL_EXCEPTION_CLASS(EConvertError, Exception)
RTL_EXCEPTION_CLASS(ENoThreadSupport, Exception)
RTL_EXCEPTION_CLASS(ENoWideStringSupport, Exception)

#undef RTL_EXCEPTION_CLASS

// Built in advance, so raising them needs no memory.
extern EOutOfMemory* OutOfMemory;
extern EInvalidPointer* InvalidPointer;

void RunErrorToExcept(std::int32_t number, CodePointer address, FramePointer frame);
void InitExceptions();
void DoneExceptions();

} // namespace rtl
