#pragma once
// The source lines of fault_program.cpp that its reports name; the program
// checks each against the line it stands on.

namespace faults {

inline constexpr int AccessViolationLine = 22;
inline constexpr int DivisionLine = 28;
inline constexpr int RecursionLine = 34;
inline constexpr int CallLine = 45;

} // namespace faults
