// Run-time error numbers to exception classes and messages: one table of
// rows, searched once, whose last row takes every number the others do not.

#include "base/ioresult.hpp"
#include "errors/except.hpp"
#include "errors/exceptions.hpp"
#include "errors/messages.hpp"
#include "errors/msgformat.hpp"

#include <iterator>
#include <span>

namespace rtl {

namespace {

using MakeException = Exception* (*)(std::int32_t number, ResourceString* message);

struct ErrorClassRow {
    std::int32_t Number;
    MakeException Make;
    ResourceString* Message;
};

template <class E> Exception* Plain(std::int32_t, ResourceString* message) {
    return new E(LoadResString(*message));
}

// The message is a format for the number.
template <class E> Exception* Formatted(std::int32_t number, ResourceString* message) {
    return new E(FormatInteger(LoadResString(*message).view(), number));
}

Exception* InOut(std::int32_t number, ResourceString* message) {
    auto* e = new EInOutError(LoadResString(*message));
    e->ErrorCode = number;
    InOutRes = 0;
    return e;
}

// Once released they are gone for good: null then lets the error take the
// path without a hook.
template <auto* Object> Exception* Prebuilt(std::int32_t, ResourceString*) {
    return *Object;
}

// The fallback row's number, which the search never compares.
constexpr std::int32_t AnyOtherNumber = 0;

constexpr ErrorClassRow ErrorClasses[] = {
    {1, Prebuilt<&OutOfMemory>, nullptr},
    {203, Prebuilt<&OutOfMemory>, nullptr},
    {204, Prebuilt<&InvalidPointer>, nullptr},
    {2, InOut, &SFileNotFound},
    {3, InOut, &SInvalidFileName},
    {4, InOut, &STooManyOpenFiles},
    {5, InOut, &SAccessDenied},
    {6, InOut, &SInvalidFileHandle},
    {15, InOut, &SInvalidDrive},
    {100, InOut, &SEndOfFile},
    {101, InOut, &SDiskFull},
    {102, InOut, &SFileNotAssigned},
    {103, InOut, &SFileNotOpen},
    {104, InOut, &SFileNotOpenForInput},
    {105, InOut, &SFileNotOpenForOutput},
    {106, InOut, &SInvalidInput},
    {200, Plain<EDivByZero>, &SDivByZero},
    {201, Plain<ERangeError>, &SRangeError},
    {205, Plain<EOverflow>, &SOverflow},
    {206, Plain<EOverflow>, &SUnderflow},
    {207, Plain<EInvalidOp>, &SInvalidOp},
    {211, Plain<EAbstractError>, &SAbstractError},
    // The code of a platform exception; the number is the only code this
    // system has, so the message shows it in hex.
    {212, Formatted<EExternalException>, &SExternalException},
    {214, Plain<EBusError>, &SBusError},
    {215, Plain<EIntOverflow>, &SIntOverflow},
    {216, Plain<EAccessViolation>, &SAccessViolation},
    {217, Plain<EControlC>, &SControlC},
    {218, Plain<EPrivilege>, &SPrivilege},
    {219, Plain<EInvalidCast>, &SInvalidCast},
    {220, Plain<EVariantError>, &SInvalidVarCast},
    {221, Plain<EVariantError>, &SInvalidVarOp},
    {222, Plain<EVariantError>, &SDispatchError},
    {223, Plain<EVariantError>, &SVarArrayCreate},
    {224, Plain<EVariantError>, &SVarNotArray},
    {225, Plain<EVariantError>, &SVarArrayBounds},
    {227, Plain<EAssertionFailed>, &SAssertionFailed},
    {228, Plain<EIntfCastError>, &SIntfCastError},
    {229, Plain<ESafecallException>, &SSafecallException},
    {231, Plain<EConvertError>, &SIconvError},
    {232, Plain<ENoThreadSupport>, &SNoThreadSupport},
    {233, Plain<ENoWideStringSupport>, &SMissingWStringManager},
    {234, Plain<ENoWideStringSupport>, &SMissingWStringManager},
    // Fallback: every other number.
    {AnyOtherNumber, Formatted<Exception>, &SUnknownRunTimeError},
};

const ErrorClassRow& ErrorClassOf(std::int32_t number) {
    const std::span<const ErrorClassRow> numbered(ErrorClasses, std::size(ErrorClasses) - 1);
    for (const ErrorClassRow& row : numbered)
        if (row.Number == number)
            return row;
    return ErrorClasses[std::size(ErrorClasses) - 1];
}

} // namespace

void RunErrorToExcept(std::int32_t number, CodePointer address, FramePointer frame) {
    const ErrorClassRow& row = ErrorClassOf(number);
    Exception* e = row.Make(number, row.Message);
    if (!e)
        return;
    RaiseExceptionObject(e, address, frame);
}

} // namespace rtl
