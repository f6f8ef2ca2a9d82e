// Run-time error numbers to exception classes and messages, raised inside a
// protected block of the test and caught there.

#include "base/ioresult.hpp"
#include "errors/except.hpp"
#include "errors/exceptions.hpp"
#include "errors/messages.hpp"
#include "textfile/stdio.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rtl {
namespace {

// What a handler saw of one exception. The strings are copies, so they outlast the object. The
// pointer serves only for identity checks, since the end of the handler may already have freed
// what it points to. If nothing was caught, the defaults remain: null, empty strings and -1.
struct Caught {
    TObject* object = nullptr;
    std::string className;
    std::string message;
    std::int32_t inOutCode = -1; // EInOutError.ErrorCode, -1 for other classes
};

// Raises the run-time error inside a block that catches every class, and copies what the tests
// need while the object is still alive. Each cast is guarded by InheritsFrom, so a bare TObject
// would give a class name but no message, and the code stays -1 for anything outside EInOutError.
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

// Brings the error layer up before each test and takes it down after. The hooks and InOutRes are
// globals shared by the whole test program, so whatever a test changes there must be undone here
// or by the test itself.
class ErrorLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        SysInitExceptions();
        InitExceptions();
    }
    void TearDown() override {
        // DoneExceptions leaves the hooks installed, so they are cleared by hand. InOutRes is
        // reset as well because some tests finish with it at 77.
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

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NumberCase. A failing case is then shown by its number instead of as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.number;
}

// For these numbers the object must also carry the number itself in ErrorCode. An I/O number
// without a row here, such as 7, belongs in OtherCases with the generic message.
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

// ErrorLayer is already a googletest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class IoNumbers : public ErrorLayer, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(IoNumbers, BuildEInOutErrorWithTheCodeAndClearInOutRes) {
    // A nonzero start value makes the clearing visible: with 0 here, the last check would pass
    // even if nothing had touched InOutRes.
    InOutRes = 77;
    Caught c = RaiseNumber(GetParam().number);
    EXPECT_EQ(c.className, GetParam().className);
    EXPECT_EQ(c.message, GetParam().message);
    EXPECT_EQ(c.inOutCode, GetParam().number);
    EXPECT_EQ(InOutRes, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, IoNumbers, ::testing::ValuesIn(IoCases));

// Some messages are computed from the number. For 212 it is in hexadecimal, D4. The generic text
// pads to at least three digits with the sign outside the padding, so 7 gives 007, -5 gives -005
// and 1000 keeps all four digits. The lowest 32-bit value is written as a subtraction because
// 2147483648 does not fit the type before the minus is applied.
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
    // -1 is the default in Caught, so this shows that the object is no EInOutError.
    EXPECT_EQ(c.inOutCode, -1);
    EXPECT_EQ(InOutRes, 77); // only the I/O numbers clear it
}

INSTANTIATE_TEST_SUITE_P(Table, OtherNumbers, ::testing::ValuesIn(OtherCases));

// The whole class tree, each class with the name the report prints and its
// base, as written down for the error layer.
struct TreeRow {
    const char* name;
    // Looked up by name through RowNamed, so it must match the name of another row exactly; a
    // misspelt base would look like a root.
    const char* base; // "" for the root
    const TClass* cls;
    // Builds a new object of the class, which the catch test raises.
    TObject* (*make)();
};

// Spells each class once and derives from it the name string, the ClassInfo address and the maker.
// The lambda captures nothing, which lets it convert to the plain function pointer in TreeRow.
#define ROW(Name, Base)                                                                            \
    TreeRow {                                                                                      \
#Name, #Base, &Name::ClassInfo, []() -> TObject* { return new Name(AnsiString(#Name)); }   \
    }
// TObject is written out because it is built without the message argument that ROW passes, and
// because its base is the empty string. The order of rows does not matter to the lookups.
const TreeRow Tree[] = {
    {"TObject", "", &TObject::ClassInfo, []() { return new TObject; }},
    ROW(Exception, TObject),
    ROW(EInOutError, Exception),
    ROW(EHeapMemoryError, Exception),
    ROW(EOutOfMemory, EHeapMemoryError),
    ROW(EInvalidPointer, EHeapMemoryError),
    ROW(EExternal, Exception),
    ROW(EInterror, EExternal),
    ROW(EDivByZero, EInterror),
    ROW(ERangeError, EInterror),
    ROW(EIntOverflow, EInterror),
    ROW(EMathError, EExternal),
    ROW(EInvalidOp, EMathError),
    ROW(EOverflow, EMathError),
    ROW(EAccessViolation, EExternal),
    ROW(EBusError, EAccessViolation),
    ROW(EControlC, EExternal),
    ROW(EPrivilege, EExternal),
    ROW(EExternalException, EExternal),
    ROW(EVariantError, Exception),
    ROW(EAbstractError, Exception),
    ROW(EInvalidCast, Exception),
    ROW(EAssertionFailed, Exception),
    ROW(EIntfCastError, Exception),
    ROW(ESafecallException, Exception),
    ROW(EConvertError, Exception),
    ROW(ENoThreadSupport, Exception),
    ROW(ENoWideStringSupport, Exception),
};
#undef ROW

// Returns the row inside Tree itself, so callers may compare rows by address. The root's empty
// base matches no row and gives null, which ends the walk in Descends.
const TreeRow* RowNamed(const std::string& name) {
    for (const TreeRow& r : Tree)
        if (name == r.name)
            return &r;
    return nullptr;
}

// Whether ancestor is cls or lies on its chain of bases, by the written tree.
bool Descends(const TreeRow* cls, const TreeRow* ancestor) {
    // For EDivByZero the walk visits EInterror, EExternal, Exception and TObject, then gets null.
    // A class counts as its own descendant because the comparison comes before the first step up.
    for (; cls; cls = RowNamed(cls->base))
        if (cls == ancestor)
            return true;
    return false;
}

TEST_F(ErrorLayer, ClassTreeIsTheWrittenOne) {
    for (const TreeRow& r : Tree) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(r.cls->Name, r.name);
        const TreeRow* base = RowNamed(r.base);
        EXPECT_EQ(r.cls->Parent, base ? base->cls : nullptr);
        // Checks every ordered pair, so a link that is wrongly present is found as well as one
        // that is missing.
        for (const TreeRow& other : Tree)
            EXPECT_EQ(r.cls->InheritsFrom(other.cls), Descends(&r, &other)) << other.name;
    }
}

// A handler for a class takes the objects of that class and of every class
// below it, and passes all others on to the outer block.
TEST_F(ErrorLayer, CatchesTakesExactlyTheClassAndItsDescendants) {
    for (const TreeRow& raised : Tree)
        for (const TreeRow& handled : Tree) {
            // Both flags start afresh for each pair, and exactly one of them must end up true.
            bool inner = false;
            bool outer = false;
            TryExcept(
                CatchAllExceptions,
                [&] {
                    TryExcept(
                        handled.cls,
                        [&] {
                            TObject* o = raised.make();
                            // Heap error objects with AllowFree false survive Free, as the
                            // prebuilt ones do. Setting it lets the object made for this pair be
                            // released once it is handled.
                            if (o->InheritsFrom(&EHeapMemoryError::ClassInfo))
                                static_cast<EHeapMemoryError*>(o)->AllowFree = true;
                            RaiseExceptionObject(o, nullptr, nullptr);
                        },
                        [&](TObject*) { inner = true; });
                },
                [&](TObject*) { outer = true; });
            // Raising EBusError under a handler for EAccessViolation sets inner, as the first
            // descends from the second. With the two swapped, the inner block declines and outer
            // is set.
            bool expected = Descends(&raised, &handled);
            EXPECT_EQ(inner, expected) << raised.name << " in a handler for " << handled.name;
            EXPECT_EQ(outer, !expected) << raised.name << " in a handler for " << handled.name;
        }
    // After all pairs, no raise may be left on the list, whether the inner or the outer block took
    // it.
    EXPECT_EQ(RaiseList(), nullptr);
}

// An invalid mode for a standard text file is run-time error 102, which the
// error layer raises as the EInOutError "File not assigned".
TEST_F(ErrorLayer, OpenStdIOWithAnInvalidModeRaises102) {
    TextRec t;
    Caught c;
    TryExcept(
        CatchAllExceptions, [&] { OpenStdIO(t, ModeAppend, 1); },
        [&](TObject* o) {
            c.className = std::string(o->ClassName().view());
            c.message = std::string(static_cast<Exception*>(o)->Message.view());
            c.inOutCode = static_cast<EInOutError*>(o)->ErrorCode;
        });
    EXPECT_EQ(c.className, "EInOutError");
    EXPECT_EQ(c.message, "File not assigned");
    EXPECT_EQ(c.inOutCode, 102);
}

struct SeenRaise {
    TObject* object;
    CodePointer address;
    std::int32_t frameCount;
    CodePointer* frames;
};
// Kept at namespace scope because the hook lambda captures nothing and has no other way to hand
// over its values.
std::vector<SeenRaise> SeenRaises;

// Called with the raise's own values at every raise that finds a block,
// before the block runs; raising again from a cleanup is no new raise.
TEST_F(ErrorLayer, RaiseProcSeesEachRaiseThatFindsABlock) {
    SeenRaises.clear();
    RaiseProc = [](TObject* object, CodePointer address, std::int32_t frameCount,
                   CodePointer* frames) {
        SeenRaises.push_back({object, address, frameCount, frames});
    };
    TObject* raised = new Exception(AnsiString("seen"));
    // An arbitrary recognisable value that is only compared, to show that the address reaches the
    // hook unchanged.
    CodePointer at = reinterpret_cast<CodePointer>(std::uintptr_t{0x1234});
    std::size_t seenInCleanup = 0;
    TryExcept(
        CatchAllExceptions,
        [&] {
            // Takes the count while the cleanup runs. A value of 1 there shows that the hook came
            // before the cleanup, and a size still at 1 after the outer handler shows that
            // carrying on the raise was not reported again.
            TryFinally([&] { RaiseExceptionObject(raised, at, nullptr); },
                       [&] { seenInCleanup = SeenRaises.size(); });
        },
        [](TObject*) {});
    // TearDown does not reset this hook, so it is cleared here, ahead of the ASSERT that could
    // leave the test early.
    RaiseProc = nullptr;
    EXPECT_EQ(seenInCleanup, 1u);
    ASSERT_EQ(SeenRaises.size(), 1u);
    EXPECT_EQ(SeenRaises[0].object, raised);
    EXPECT_EQ(SeenRaises[0].address, at);
    EXPECT_EQ(SeenRaises[0].frameCount, 0);
    EXPECT_EQ(SeenRaises[0].frames, nullptr);
}

TEST_F(ErrorLayer, CatchesTestsTheClassChain) {
    bool caughtAsExternal = false;
    // Error 200 becomes EDivByZero, which reaches EExternal through EInterror, so the handler
    // matches a class two levels up.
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
    // Numbers 203 and 1 both map to the one prebuilt EOutOfMemory object, hence the same pointer
    // twice.
    Caught first = RaiseNumber(203);
    // The handler's end freed it; it is still the same, usable object.
    Caught second = RaiseNumber(1);
    EXPECT_EQ(first.object, OutOfMemory);
    EXPECT_EQ(second.object, OutOfMemory);
    EXPECT_EQ(OutOfMemory->Message, "Out of memory");
    // An explicit Free must leave the object usable too, because AllowFree is false.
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
    // Builds the objects again so that the DoneExceptions in TearDown once more follows an
    // InitExceptions.
    InitExceptions();
}

// Does not use the fixture, so it sets up and clears the hooks itself.
TEST(MessageTable, CurrentTextIsTakenWhenAnExceptionIsBuilt) {
    SysInitExceptions();
    InitExceptions();
    SFileNotFound.CurrentText = AnsiString("Datei nicht gefunden");
    SFileNotFound.Loaded = true;
    Caught c = RaiseNumber(2);
    EXPECT_EQ(c.message, "Datei nicht gefunden");
    // Drops the replaced text, after which the same number gives the built-in message again.
    // Without this call, later tests in the same process would still see the replacement.
    FinalizeResourceStrings();
    EXPECT_TRUE(SFileNotFound.CurrentText.empty());
    EXPECT_EQ(RaiseNumber(2).message, "File not found");
    DoneExceptions();
    ErrorProc = nullptr;
    ExceptProc = nullptr;
}

} // namespace
} // namespace rtl
