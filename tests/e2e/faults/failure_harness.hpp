#pragma once
// What the failure tests share: which program runs, its report taken apart,
// and the expected statement lines read from the main procedure's source.

#include "support/files.hpp"
#include "support/process.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace e2e {

using namespace support;

// The real program, or the same main procedure over the fault-injecting
// platform layer, which follows the plan in COPYRECORDS_FAULT.
enum class Program { Real, Faults };

std::string PathOf(Program program);

struct Launch {
    Program program = Program::Real;
    std::string plan; // COPYRECORDS_FAULT for the faults program
    std::function<void()> inChild;
};

RunResult RunIn(const std::string& dir, const Launch& launch);

// The four lines of an unhandled error in the main procedure.
struct Report {
    bool ok = false; // the output has the shape at all
    std::uint32_t address = 0;
    std::string classAndMessage;
    std::string backtraceLine; // after "  $XXXXXXXX"
};
Report ParseReport(const std::string& out);

// The line of the n-th (1-based) source line of the main procedure that
// contains statement; 0 when there is none.
int SourceLine(const std::string& statement, int occurrence = 1);

// The source line that the independent reader (binutils addr2line) gives the
// return address, in a file named copyrecords.cpp; -1 otherwise.
int Addr2Line(Program program, std::uint32_t address);

// Checks exit code 217, empty standard error, the report's shape, message and
// line, and the line against addr2line; returns the report.
Report ExpectFailureAt(const RunResult& r, Program program, const std::string& classAndMessage,
                       int line);
void ExpectSuccess(const RunResult& r);

// The bytes of a complete output for the given record lines.
std::string CompleteOutput(const std::string& records, int count);
// The first 256 * floor((T - 1) / 256) of the T bytes: what a record file
// holds when the process ends with them in its buffer.
std::string WholeBlocks(const std::string& written);
std::string Repeat(const std::string& s, int n);

} // namespace e2e
