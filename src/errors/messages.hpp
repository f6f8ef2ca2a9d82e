/*
 * Keeps the run-time library's error texts in one macro list, from which the declarations of the
 * message objects are generated. Each row of the list becomes one global ResourceString that other
 * code refers to by its C++ name, so a misspelt message fails to compile. Code that needs a text
 * passes the object to LoadResString, which takes it by non-const reference since the entry
 * carries changeable state beside its constant default. FinalizeResourceStrings ends the cycle by
 * releasing the current texts of the whole table.
 */
#pragma once
// The named message table: identifier, default text, current text. The
// current text starts as the default and is taken when an exception is built.

#include "../base/ansistring.hpp"

namespace rtl {

// A plain aggregate without constructors: brace initialisation fills the members in the order
// written here, so reordering them changes what such an initialiser means.
struct ResourceString {
    // This pointer and DefaultText are not owned: nothing in the struct frees them, so they must
    // point to storage that outlives the entry, as string literals do.
    const char* Identifier;
    const char* DefaultText;
    AnsiString CurrentText;
    bool Loaded;
};

// X is applied once per row with an identifier and a string literal, and the rows carry no
// separator, so X must supply its own. Every row but the last needs its trailing backslash, and a
// line comment inside the list would swallow the rows after it, because lines are joined before
// comments are removed. Two texts are formats for a single integer: with argument 5, %3.3d gives
// 005.
#define RTL_MESSAGES(X)                                                                            \
    X(SFileNotFound, "File not found")                                                             \
    X(SInvalidFileName, "Invalid filename")                                                        \
    X(STooManyOpenFiles, "Too many open files")                                                    \
    X(SAccessDenied, "Access denied")                                                              \
    X(SInvalidFileHandle, "Invalid file handle")                                                   \
    X(SInvalidDrive, "Invalid drive specified")                                                    \
    X(SEndOfFile, "Read past end of file")                                                         \
    X(SDiskFull, "Disk Full")                                                                      \
    X(SFileNotAssigned, "File not assigned")                                                       \
    X(SFileNotOpen, "File not open")                                                               \
    X(SFileNotOpenForInput, "File not open for input")                                             \
    X(SFileNotOpenForOutput, "File not open for output")                                           \
    X(SInvalidInput, "Invalid input")                                                              \
    X(SOutOfMemory, "Out of memory")                                                               \
    X(SInvalidPointer, "Invalid pointer operation")                                                \
    X(SDivByZero, "Division by zero")                                                              \
    X(SRangeError, "Range check error")                                                            \
    X(SOverflow, "Floating point overflow")                                                        \
    X(SUnderflow, "Floating point underflow")                                                      \
    X(SInvalidOp, "Invalid floating point operation")                                              \
    X(SAbstractError, "Abstract method called")                                                    \
    X(SBusError, "Bus error or misaligned data access")                                            \
    X(SIntOverflow, "Arithmetic overflow")                                                         \
    X(SAccessViolation, "Access violation")                                                        \
    X(SControlC, "Control-C hit")                                                                  \
    X(SPrivilege, "Privileged instruction")                                                        \
    X(SInvalidCast, "Invalid type cast")                                                           \
    X(SInvalidVarCast, "Invalid variant type cast")                                                \
    X(SInvalidVarOp, "Invalid variant operation")                                                  \
    X(SDispatchError, "No variant method call dispatch")                                           \
    X(SVarArrayCreate, "Variant array cannot be created")                                          \
    X(SVarNotArray, "Variant doesn't contain an array")                                            \
    X(SVarArrayBounds, "Variant array bounds error")                                               \
    X(SAssertionFailed, "Assertion failed")                                                        \
    X(SIntfCastError, "Interface not supported")                                                   \
    X(SSafecallException, "Exception in safecall method")                                          \
    X(SIconvError, "iconv error")                                                                  \
    X(SNoThreadSupport, "Threads not supported. Recompile program with thread driver.")            \
    X(SMissingWStringManager,                                                                      \
      "Widestring manager not available. Recompile program with appropriate manager.")             \
    X(SExternalException, "External exception %x")                                                 \
    X(SUnknownRunTimeError, "Unknown Run-Time error : %3.3d")

// Text is dropped here, as a declaration needs only the name: the SDiskFull row becomes extern
// ResourceString SDiskFull; with the semicolon coming from this macro.
#define RTL_DECLARE_MESSAGE(Id, Text) extern ResourceString Id;
// These are declarations without storage, so each object needs exactly one definition in the
// program. The helper macro is undefined straight afterwards, while RTL_MESSAGES stays available
// to files that include this header.
RTL_MESSAGES(RTL_DECLARE_MESSAGE)
#undef RTL_DECLARE_MESSAGE

// The current text; may allocate (exhaustion is run-time error 203).
const AnsiString& LoadResString(ResourceString& r);
// Releases every current text; run by the object-model module's finalisation.
void FinalizeResourceStrings();

} // namespace rtl
