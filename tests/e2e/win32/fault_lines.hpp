#pragma once
// The source lines of fault_program.cpp and shallow_program.cpp that their
// reports name; the programs check each against the line it stands on.

namespace faults {

inline constexpr int AccessViolationLine = 22;
inline constexpr int DivisionLine = 28;
inline constexpr int RecursionLine = 34;
inline constexpr int CallLine = 45;
// The failing check and the recursion of shallow_program.cpp share it.
inline constexpr int ShallowLine = 29;

} // namespace faults
