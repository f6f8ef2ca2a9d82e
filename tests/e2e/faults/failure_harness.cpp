/*
 * Launches a copy program in a given directory and judges how it ended. The result of RunIn goes
 * to ExpectSuccess or ExpectFailureAt, and the latter takes the output apart with ParseReport and
 * checks it against a line that callers usually get from SourceLine. The remaining helpers build
 * expected file contents.
 */
#include "failure_harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace e2e {

std::string PathOf(Program program) {
    return program == Program::Real ? COPYRECORDS_DEFAULT_PROGRAM : COPYRECORDS_FAULTS_PROGRAM;
}

RunResult RunIn(const std::string& dir, const Launch& launch) {
    RunOptions o;
    o.dir = dir;
    o.command = {PathOf(launch.program)};
    std::string plan = launch.plan;
    std::function<void()> inChild = launch.inChild;
    o.inChild = [plan, inChild] {
        // An empty plan removes the variable, so a plan set in the test's own environment cannot
        // reach the child.
        if (plan.empty())
            ::unsetenv("COPYRECORDS_FAULT");
        else
            ::setenv("COPYRECORDS_FAULT", plan.c_str(), 1);
        if (inChild)
            inChild();
    };
    return RunCommand(o);
}

Report ParseReport(const std::string& out) {
    static const std::regex shape("An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n"
                                  "([^\r\n]*)\r\n"
                                  "  \\$([0-9A-F]{8})([^\r\n]*)\r\n"
                                  "\r\n");
    Report r;
    std::smatch m;
    // The whole output must match, so extra text before or after the report fails, as does a
    // backtrace address that differs from the headline's.
    if (!std::regex_match(out, m, shape) || m[1] != m[3])
        return r;
    r.ok = true;
    r.address = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
    r.classAndMessage = m[2];
    r.backtraceLine = m[4];
    return r;
}

int SourceLine(const std::string& statement, int occurrence) {
    std::ifstream in(COPYRECORDS_MAIN_SOURCE);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line)
        if (text.find(statement) != std::string::npos && --occurrence == 0)
            return line;
    return 0;
}

int Addr2Line(Program program, std::uint32_t address) {
    return SourceLineOfCall(COPYRECORDS_ADDR2LINE_TOOL, PathOf(program), address);
}

Report ExpectFailureAt(const RunResult& r, Program program, const std::string& classAndMessage,
                       int line) {
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    Report report = ParseReport(r.out);
    EXPECT_TRUE(report.ok) << r.out;
    // The expectations do not stop the test, so without this return the empty fields would add
    // misleading failures.
    if (!report.ok)
        return report;
    EXPECT_EQ(report.classAndMessage, classAndMessage);
    EXPECT_EQ(report.backtraceLine,
              "  main,  line " + std::to_string(line) + " of copyrecords.cpp");
    EXPECT_EQ(Addr2Line(program, report.address), line);
    return report;
}

void ExpectSuccess(const RunResult& r) {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

std::string CompleteOutput(const std::string& records, int count) {
    return records + "Pocet zaznamov: " + std::to_string(count) + "\r\n";
}

std::string WholeBlocks(const std::string& written) {
    if (written.empty())
        return "";
    // A block that is exactly full still counts as unwritten: 256 bytes give 0, 257 give 256, and
    // 315 give 256.
    return written.substr(0, 256 * ((written.size() - 1) / 256));
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

} // namespace e2e
