#include "errors/exceptions.hpp"

#include "base/ioresult.hpp"
#include "errors/except.hpp"
#include "errors/messages.hpp"
#include "errors/reports.hpp"
#include "textfile/intconv.hpp"

#include <string_view>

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

void EHeapMemoryError::FreeInstance() {
    if (AllowFree)
        TObject::FreeInstance();
}

namespace {

// The one conversion of a format: "%[width][.precision]d" or "%x", with the
// integer argument; the rest of the format is copied as it stands.
AnsiString FormatInteger(std::string_view format, std::int32_t argument) {
    ShortString out;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i++];
        if (c != '%' || i >= format.size()) {
            out.push_back(c);
            continue;
        }
        std::int32_t width = 0, precision = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            width = width * 10 + (format[i++] - '0');
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                precision = precision * 10 + (format[i++] - '0');
        }
        if (i >= format.size())
            break;
        char conversion = format[i++];
        ShortString digits;
        bool negative = false;
        if (conversion == 'd') {
            negative = argument < 0;
            Int_Str(negative ? -static_cast<std::int64_t>(argument) : argument, digits);
        } else if (conversion == 'x') {
            ShortString hex = HexStr(static_cast<std::uint64_t>(static_cast<std::uint32_t>(argument)), 8);
            std::size_t first = 0;
            while (first + 1 < hex.size() && hex.chars[first] == '0')
                ++first;
            digits.append(hex.view().substr(first));
        } else {
            out.push_back(conversion);
            continue;
        }
        // Zeros go between the sign and the digits; the width pads with blanks.
        std::int32_t zeros = precision - static_cast<std::int32_t>(digits.size());
        std::int32_t length = (negative ? 1 : 0) + (zeros > 0 ? zeros : 0) +
                              static_cast<std::int32_t>(digits.size());
        for (std::int32_t k = length; k < width; ++k)
            out.push_back(' ');
        if (negative)
            out.push_back('-');
        for (std::int32_t k = 0; k < zeros; ++k)
            out.push_back('0');
        out.append(digits);
    }
    return AnsiString(out.view());
}

template <class E> Exception* Create(const AnsiString& message) { return new E(message); }

struct InOutRow {
    std::int32_t Number;
    ResourceString* Message;
};

constexpr InOutRow InOutErrors[] = {
    {2, &SFileNotFound},        {3, &SInvalidFileName},     {4, &STooManyOpenFiles},
    {5, &SAccessDenied},        {6, &SInvalidFileHandle},   {15, &SInvalidDrive},
    {100, &SEndOfFile},         {101, &SDiskFull},          {102, &SFileNotAssigned},
    {103, &SFileNotOpen},       {104, &SFileNotOpenForInput}, {105, &SFileNotOpenForOutput},
    {106, &SInvalidInput},
};

struct ErrorRow {
    std::int32_t Number;
    Exception* (*Create)(const AnsiString&);
    ResourceString* Message;
};

constexpr ErrorRow OtherErrors[] = {
    {200, Create<EDivByZero>, &SDivByZero},
    {201, Create<ERangeError>, &SRangeError},
    {205, Create<EOverflow>, &SOverflow},
    {206, Create<EOverflow>, &SUnderflow},
    {207, Create<EInvalidOp>, &SInvalidOp},
    {211, Create<EAbstractError>, &SAbstractError},
    {214, Create<EBusError>, &SBusError},
    {215, Create<EIntOverflow>, &SIntOverflow},
    {216, Create<EAccessViolation>, &SAccessViolation},
    {217, Create<EControlC>, &SControlC},
    {218, Create<EPrivilege>, &SPrivilege},
    {219, Create<EInvalidCast>, &SInvalidCast},
    {220, Create<EVariantError>, &SInvalidVarCast},
    {221, Create<EVariantError>, &SInvalidVarOp},
    {222, Create<EVariantError>, &SDispatchError},
    {223, Create<EVariantError>, &SVarArrayCreate},
    {224, Create<EVariantError>, &SVarNotArray},
    {225, Create<EVariantError>, &SVarArrayBounds},
    {227, Create<EAssertionFailed>, &SAssertionFailed},
    {228, Create<EIntfCastError>, &SIntfCastError},
    {229, Create<ESafecallException>, &SSafecallException},
    {231, Create<EConvertError>, &SIconvError},
    {232, Create<ENoThreadSupport>, &SNoThreadSupport},
    {233, Create<ENoWideStringSupport>, &SMissingWStringManager},
    {234, Create<ENoWideStringSupport>, &SMissingWStringManager},
};

// 212 has a format for the code of a platform exception; the number is the
// only code this system has, so the message shows it in hex.
constexpr std::int32_t ExternalExceptionNumber = 212;

} // namespace

Exception* Exception::CreateFmt(const char* format, std::int32_t argument) {
    return new Exception(FormatInteger(format, argument));
}

void RunErrorToExcept(std::int32_t number, CodePointer address, FramePointer frame) {
    Exception* e = nullptr;
    if (number == 1 || number == 203) {
        // Once released they are gone for good: the error then takes the
        // path without a hook.
        if (!OutOfMemory)
            return;
        e = OutOfMemory;
    } else if (number == 204) {
        if (!InvalidPointer)
            return;
        e = InvalidPointer;
    } else if (number == ExternalExceptionNumber) {
        e = new EExternalException(
            FormatInteger(LoadResString(SExternalException).view(), number));
    }
    for (const InOutRow& row : InOutErrors)
        if (!e && row.Number == number) {
            auto* io = new EInOutError(LoadResString(*row.Message));
            io->ErrorCode = number;
            InOutRes = 0;
            e = io;
        }
    for (const ErrorRow& row : OtherErrors)
        if (!e && row.Number == number)
            e = row.Create(LoadResString(*row.Message));
    if (!e)
        e = new Exception(FormatInteger(LoadResString(SUnknownRunTimeError).view(), number));
    RaiseExceptionObject(e, address, frame);
}

void InitExceptions() {
    ExceptProc = CatchUnhandledException;
    OutOfMemory = new EOutOfMemory(LoadResString(SOutOfMemory));
    OutOfMemory->AllowFree = false;
    InvalidPointer = new EInvalidPointer(LoadResString(SInvalidPointer));
    InvalidPointer->AllowFree = false;
    ErrorProc = RunErrorToExcept;
}

void DoneExceptions() {
    if (OutOfMemory) {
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
