// Every check of the main procedure, not only those a run can make fail: the
// return address of each call of the check (or of its failure path) in the
// built program's main, looked up in its line table by an independent reader,
// must name a line of copyrecords.cpp that holds a check, each such line at
// least as many times as its source holds checks. The report names exactly
// that line and that address when the check fails. More is allowed: the
// compiler may build a check twice, as it does the loop's end test for the
// loop's entry, and both copies name its line. Fewer would mean two checks
// merged into one failure call, whose address could name only one of them.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace e2e {
namespace {

std::string Tool(const char* variable, const char* fallback) {
    const char* tool = std::getenv(variable);
    return tool && *tool ? tool : fallback;
}

std::string Program() {
    const char* prog = std::getenv("COPYRECORDS_PROGRAM");
    return prog && *prog ? prog : COPYRECORDS_DEFAULT_PROGRAM;
}

// The return address of every call of the check or its failure path inside
// main, as the disassembler lists main's instructions: each is the address of
// the instruction after the call.
std::vector<unsigned long> CheckReturnAddresses(const std::string& program) {
    const std::string command =
        Tool("COPYRECORDS_OBJDUMP", "objdump") + " -d --no-show-raw-insn '" + program + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return {};
    // ELF names main _ZN3app4mainEv, 32-bit PE with one more underscore.
    static const std::regex start("^[0-9a-f]+ <_?_ZN3app4mainEv>:");
    static const std::regex insn("^ *([0-9a-f]+):\t(.*)$");
    static const std::regex check("call.*<_?_ZN3rtl(7IOCheck|13IOCheckFailed)Ev>");
    std::vector<unsigned long> addresses;
    bool inMain = false;
    bool afterCheck = false;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!inMain) {
            inMain = std::regex_search(line, start);
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, insn))
            break; // the blank line after main's last instruction
        if (afterCheck)
            addresses.push_back(std::stoul(m[1], nullptr, 16));
        afterCheck = std::regex_search(m[2].str(), check);
    }
    ::pclose(p);
    return addresses;
}

// Line number to the count of checks the source puts on it.
std::map<int, int> ChecksInSource() {
    std::ifstream in(COPYRECORDS_MAIN_SOURCE);
    std::map<int, int> checks;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        for (std::size_t at = line.find("IOCheck();"); at != std::string::npos;
             at = line.find("IOCheck();", at + 1))
            ++checks[number];
    }
    return checks;
}

TEST(MainChecks, EveryReturnAddressNamesTheLineOfItsCheck) {
    const std::map<int, int> expected = ChecksInSource();
    ASSERT_FALSE(expected.empty());
    const std::vector<unsigned long> addresses = CheckReturnAddresses(Program());
    ASSERT_FALSE(addresses.empty()) << "no check found in main of " << Program();
    const std::string addr2line = Tool("COPYRECORDS_ADDR2LINE", "addr2line");
    std::map<int, int> found;
    for (unsigned long address : addresses) {
        const int line = support::SourceLineOfCall(addr2line, Program(), address);
        EXPECT_TRUE(expected.count(line) != 0)
            << "return address 0x" << std::hex << address << std::dec << " looks up as line "
            << line << ", which holds no check";
        ++found[line];
    }
    for (const auto& [line, count] : expected) {
        const auto at = found.find(line);
        EXPECT_GE(at == found.end() ? 0 : at->second, count)
            << "line " << line << " holds " << count << " checks";
    }
}

} // namespace
} // namespace e2e
