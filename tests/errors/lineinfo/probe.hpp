#pragma once
// Code addresses for the line program to look up, each inside a piece of
// code with a known kind of line information.

#include "base/frames.hpp"

// In a file built without line information.
rtl::CodePointer ReturnAddress(); // the address just after the call of it
rtl::CodePointer PlainAddress();  // an address inside a function of that file
// Keeps its return address in Marked: called as the last thing on a line,
// that address is where the next line's code begins.
void Mark();
extern rtl::CodePointer Marked;

// In the hand-made table of shapes_table.cpp: each gives an address inside
// itself. Named function with rows of line 0; rows of line 0 without a
// function; a row of line 7 without a function; a named function without
// rows. The file of the rows is "shapes_table.s" in the directory
// "generated/asm".
extern "C" rtl::CodePointer ShapeZeroLine();
extern "C" rtl::CodePointer ShapeSourceOnly();
extern "C" rtl::CodePointer ShapeLineAndSource();
extern "C" rtl::CodePointer ShapeFunctionOnly();
inline constexpr int ShapeTableLine = 7;
