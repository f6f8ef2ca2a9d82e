// Run-time error numbers to exception classes and messages, raised inside a
// protected block of the test and caught there.

#include "base/ioresult.hpp"
#include "errors/except.hpp"
#include "errors/exceptions.hpp"
#include "errors/messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rtl {
namespace {

struct Caught {
    TObject* object = nullptr;
    std::string className;
    std::string message;
    std::int32_t inOutCode = -1; // EInOutError.ErrorCode, -1 for other classes
};

Caught RaiseNumber(std::int32_t number) {
    Caught c;
    TryExcept(
        CatchAllExceptions, [&] { RunErrorToExcept(number, nullptr, nullptr); },
        [&](TObject* o) {
            c.object = o;
            c.className = std::string(o->ClassName().view());
            if (o->InheritsFrom(&Exception::ClassInfo))
                c.message = std::string(static_cast<Exception*>(o)->Message.view());
            if (o->InheritsFrom(&EInOutError::ClassInfo))
                c.inOutCode = static_cast<EInOutError*>(o)->ErrorCode;
        });
    return c;
}

class ErrorLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        SysInitExceptions();
        InitExceptions();
    }
    void TearDown() override {
        DoneExceptions();
        ErrorProc = nullptr;
        ExceptProc = nullptr;
        InOutRes = 0;
    }
};

struct NumberCase {
    std::int32_t number;
    const char* className;
    const char* message;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.number;
}

const NumberCase IoCases[] = {
    {2, "EInOutError", "File not found"},
    {3, "EInOutError", "Invalid filename"},
    {4, "EInOutError", "Too many open files"},
    {5, "EInOutError", "Access denied"},
    {6, "EInOutError", "Invalid file handle"},
    {15, "EInOutError", "Invalid drive specified"},
    {100, "EInOutError", "Read past end of file"},
    {101, "EInOutError", "Disk Full"},
    {102, "EInOutError", "File not assigned"},
    {103, "EInOutError", "File not open"},
    {104, "EInOutError", "File not open for input"},
    {105, "EInOutError", "File not open for output"},
    {106, "EInOutError", "Invalid input"},
};

class IoNumbers : public ErrorLayer, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(IoNumbers, BuildEInOutErrorWithTheCodeAndClearInOutRes) {
    InOutRes = 77;
    Caught c = RaiseNumber(GetParam().number);
    EXPECT_EQ(c.className, GetParam().className);
    EXPECT_EQ(c.message, GetParam().message);
    EXPECT_EQ(c.inOutCode, GetParam().number);
    EXPECT_EQ(InOutRes, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, IoNumbers, ::testing::ValuesIn(IoCases));

const NumberCase OtherCases[] = {
    {1, "EOutOfMemory", "Out of memory"},
    {203, "EOutOfMemory", "Out of memory"},
    {204, "EInvalidPointer", "Invalid pointer operation"},
    {200, "EDivByZero", "Division by zero"},
    {201, "ERangeError", "Range check error"},
    {205, "EOverflow", "Floating point overflow"},
    {206, "EOverflow", "Floating point underflow"},
    {207, "EInvalidOp", "Invalid floating point operation"},
    {211, "EAbstractError", "Abstract method called"},
    {212, "EExternalException", "External exception D4"},
    {214, "EBusError", "Bus error or misaligned data access"},
    {215, "EIntOverflow", "Arithmetic overflow"},
    {216, "EAccessViolation", "Access violation"},
    {217, "EControlC", "Control-C hit"},
    {218, "EPrivilege", "Privileged instruction"},
    {219, "EInvalidCast", "Invalid type cast"},
    {220, "EVariantError", "Invalid variant type cast"},
    {221, "EVariantError", "Invalid variant operation"},
    {222, "EVariantError", "No variant method call dispatch"},
    {223, "EVariantError", "Variant array cannot be created"},
    {224, "EVariantError", "Variant doesn't contain an array"},
    {225, "EVariantError", "Variant array bounds error"},
    {227, "EAssertionFailed", "Assertion failed"},
    {228, "EIntfCastError", "Interface not supported"},
    {229, "ESafecallException", "Exception in safecall method"},
    {231, "EConvertError", "iconv error"},
    {232, "ENoThreadSupport", "Threads not supported. Recompile program with thread driver."},
    {233, "ENoWideStringSupport",
     "Widestring manager not available. Recompile program with appropriate manager."},
    {234, "ENoWideStringSupport",
     "Widestring manager not available. Recompile program with appropriate manager."},
    // Everything unlisted, I/O results without an entry included.
    {0, "Exception", "Unknown Run-Time error : 000"},
    {7, "Exception", "Unknown Run-Time error : 007"},
    {150, "Exception", "Unknown Run-Time error : 150"},
    {202, "Exception", "Unknown Run-Time error : 202"},
    {255, "Exception", "Unknown Run-Time error : 255"},
    {1000, "Exception", "Unknown Run-Time error : 1000"},
    {-5, "Exception", "Unknown Run-Time error : -005"},
    {-2147483647 - 1, "Exception", "Unknown Run-Time error : -2147483648"},
};

class OtherNumbers : public ErrorLayer, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(OtherNumbers, BuildTheirClassWithTheirMessage) {
    InOutRes = 77;
    Caught c = RaiseNumber(GetParam().number);
    EXPECT_EQ(c.className, GetParam().className);
    EXPECT_EQ(c.message, GetParam().message);
    EXPECT_EQ(c.inOutCode, -1);
    EXPECT_EQ(InOutRes, 77); // only the I/O numbers clear it
}

INSTANTIATE_TEST_SUITE_P(Table, OtherNumbers, ::testing::ValuesIn(OtherCases));

TEST_F(ErrorLayer, ClassTreeAsTheReportAndCatchesSeeIt) {
    struct Row {
        const TClass* cls;
        const TClass* base;
    };
    const Row rows[] = {
        {&EOutOfMemory::ClassInfo, &EHeapMemoryError::ClassInfo},
        {&EDivByZero::ClassInfo, &EInterror::ClassInfo},
        {&EInterror::ClassInfo, &EExternal::ClassInfo},
        {&EBusError::ClassInfo, &EAccessViolation::ClassInfo},
        {&EOverflow::ClassInfo, &EMathError::ClassInfo},
        {&EVariantError::ClassInfo, &Exception::ClassInfo},
        {&Exception::ClassInfo, &TObject::ClassInfo},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.cls->Parent, r.base) << r.cls->Name;
        EXPECT_TRUE(r.cls->InheritsFrom(&Exception::ClassInfo) || r.cls == &Exception::ClassInfo ||
                    r.cls == &TObject::ClassInfo);
    }
    EXPECT_FALSE(TObject::ClassInfo.InheritsFrom(&Exception::ClassInfo));
    EXPECT_FALSE(EInOutError::ClassInfo.InheritsFrom(&EExternal::ClassInfo));
}

TEST_F(ErrorLayer, CatchesTestsTheClassChain) {
    bool caughtAsExternal = false;
    TryExcept(
        &EExternal::ClassInfo, [] { RunErrorToExcept(200, nullptr, nullptr); },
        [&](TObject*) { caughtAsExternal = true; });
    EXPECT_TRUE(caughtAsExternal);

    // An EInOutError passes a handler for EExternal on to the outer block.
    std::string outer;
    TryExcept(
        CatchAllExceptions,
        [] {
            TryExcept(
                &EExternal::ClassInfo, [] { RunErrorToExcept(2, nullptr, nullptr); },
                [](TObject*) { ADD_FAILURE() << "inner handler ran"; });
        },
        [&](TObject* o) { outer = std::string(o->ClassName().view()); });
    EXPECT_EQ(outer, "EInOutError");
}

TEST_F(ErrorLayer, PrebuiltObjectsSurviveAFreeAndAreRaisedAgain) {
    Caught first = RaiseNumber(203);
    // The handler's end freed it; it is still the same, usable object.
    Caught second = RaiseNumber(1);
    EXPECT_EQ(first.object, OutOfMemory);
    EXPECT_EQ(second.object, OutOfMemory);
    EXPECT_EQ(OutOfMemory->Message, "Out of memory");
    OutOfMemory->Free();
    EXPECT_EQ(OutOfMemory->Message, "Out of memory");
    EXPECT_EQ(RaiseNumber(204).object, InvalidPointer);
}

TEST_F(ErrorLayer, InitExceptionsInstallsBothHooks) {
    EXPECT_NE(ErrorProc, nullptr);
    EXPECT_NE(ExceptProc, nullptr);
    EXPECT_FALSE(OutOfMemory->AllowFree);
    EXPECT_FALSE(InvalidPointer->AllowFree);
}

TEST_F(ErrorLayer, DoneExceptionsReleasesThePrebuiltObjects) {
    DoneExceptions();
    EXPECT_EQ(OutOfMemory, nullptr);
    EXPECT_EQ(InvalidPointer, nullptr);
    // The hooks stay installed.
    EXPECT_EQ(ErrorProc, RunErrorToExcept);
    InitExceptions();
}

TEST(MessageTable, CurrentTextIsTakenWhenAnExceptionIsBuilt) {
    SysInitExceptions();
    InitExceptions();
    SFileNotFound.CurrentText = AnsiString("Datei nicht gefunden");
    SFileNotFound.Loaded = true;
    Caught c = RaiseNumber(2);
    EXPECT_EQ(c.message, "Datei nicht gefunden");
    FinalizeResourceStrings();
    EXPECT_TRUE(SFileNotFound.CurrentText.empty());
    EXPECT_EQ(RaiseNumber(2).message, "File not found");
    DoneExceptions();
    ErrorProc = nullptr;
    ExceptProc = nullptr;
}

} // namespace
} // namespace rtl
