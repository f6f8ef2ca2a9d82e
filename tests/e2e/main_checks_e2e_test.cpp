// Every check of the main procedure, not only those a run can make fail: the
// return address of each call of the check (or of its failure path) in the
// built program's main, looked up in its line table by an independent reader,
// must name a line of copyrecords.cpp that holds a check, each such line at
// least as many times as its source holds checks. The report names exactly
// that line and that address when the check fails. More is allowed: the
// compiler may build a check twice, as it does the loop's end test for the
// loop's entry, and both copies name its line. Fewer would mean two checks
// merged into one failure call, whose address could name only one of them;
// the two checks of lines 25 and 26 are also made to fail one by one from
// outside, where their reports must name two addresses.

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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

// Every line a tool prints, without its line end.
std::vector<std::string> ToolLines(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return {};
    std::vector<std::string> lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    ::pclose(p);
    return lines;
}

struct Instruction {
    unsigned long address;
    std::string text;
};

// main's instructions, as the disassembler lists them.
std::vector<Instruction> MainInstructions(const std::string& program) {
    // ELF names main _ZN3app4mainEv, 32-bit PE with one more underscore.
    static const std::regex start("^[0-9a-f]+ <_?_ZN3app4mainEv>:");
    static const std::regex insn("^ *([0-9a-f]+):\t(.*)$");
    std::vector<Instruction> instructions;
    bool inMain = false;
    for (const std::string& line : ToolLines(Tool("COPYRECORDS_OBJDUMP", "objdump") +
                                             " -d --no-show-raw-insn '" + program + "'")) {
        if (!inMain) {
            inMain = std::regex_search(line, start);
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, insn))
            break; // the blank line after main's last instruction
        instructions.push_back({std::stoul(m[1], nullptr, 16), m[2].str()});
    }
    return instructions;
}

// The return address of every call of the check or its failure path inside
// main: each is the address of the instruction after the call.
std::vector<unsigned long> CheckReturnAddresses(const std::vector<Instruction>& main) {
    static const std::regex check("call.*<_?_ZN3rtl(7IOCheck|13IOCheckFailed)Ev>");
    std::vector<unsigned long> addresses;
    for (std::size_t i = 0; i + 1 < main.size(); ++i) {
        if (std::regex_search(main[i].text, check))
            addresses.push_back(main[i + 1].address);
    }
    return addresses;
}

struct LineRow {
    std::string file; // without the directory some tables give it
    int line;
    unsigned long address;
};

// Every row of the program's line table.
std::vector<LineRow> LineRows(const std::string& program) {
    static const std::regex row("^(\\S+) +([0-9]+) +0x([0-9a-f]+)( .*)?$");
    std::vector<LineRow> rows;
    for (const std::string& line : ToolLines(Tool("COPYRECORDS_OBJDUMP", "objdump") +
                                             " --dwarf=decodedline '" + program + "'")) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            rows.push_back({std::filesystem::path(m[1].str()).filename().string(), std::stoi(m[2]),
                            std::stoul(m[3], nullptr, 16)});
    }
    return rows;
}

// The names of the tree's own source files, without directory.
std::set<std::string> TreeSourceNames() {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(COPYRECORDS_MAIN_SOURCE).parent_path().parent_path();
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.is_regular_file())
            names.insert(entry.path().filename().string());
    }
    return names;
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

// The lines of the source that hold a statement: a semicolon outside a
// comment.
std::set<int> StatementLines() {
    std::ifstream in(COPYRECORDS_MAIN_SOURCE);
    std::set<int> lines;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = line.substr(0, line.find("//"));
        if (code.find(';') != std::string::npos)
            lines.insert(number);
    }
    return lines;
}

TEST(MainChecks, EveryReturnAddressNamesTheLineOfItsCheck) {
    const std::map<int, int> expected = ChecksInSource();
    ASSERT_FALSE(expected.empty());
    const std::vector<unsigned long> addresses = CheckReturnAddresses(MainInstructions(Program()));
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

// An address inside main looks up as a statement line of main's own source
// file, and nothing else of the tree carries lines: code the main procedure
// builds in line from a header (an inline function, a constructor run for a
// literal) would give its addresses that header's lines, a row of line 0
// none, and a brace on a line of its own a line that holds no statement. The
// platform's own start-up objects may carry lines of theirs.
TEST(MainChecks, TheLineTableNamesTheMainSourceAlone) {
    const std::vector<Instruction> main = MainInstructions(Program());
    ASSERT_FALSE(main.empty()) << "no main in " << Program();
    const std::vector<LineRow> rows = LineRows(Program());
    ASSERT_FALSE(rows.empty()) << "no line table in " << Program();
    const std::set<std::string> tree = TreeSourceNames();
    const std::set<int> statements = StatementLines();
    ASSERT_TRUE(tree.count("copyrecords.cpp") != 0);
    int inMain = 0;
    for (const LineRow& row : rows) {
        const bool inside =
            row.address >= main.front().address && row.address <= main.back().address;
        inMain += inside ? 1 : 0;
        if (row.file == "copyrecords.cpp") {
            EXPECT_TRUE(!inside || statements.count(row.line) != 0)
                << "0x" << std::hex << row.address << " in main is a row of line " << std::dec
                << row.line << ", which holds no statement";
            continue;
        }
        EXPECT_FALSE(inside) << "0x" << std::hex << row.address << " in main is a row of "
                             << row.file;
        EXPECT_EQ(tree.count(row.file), 0u) << "0x" << std::hex << row.address << " is a row of "
                                            << row.file << ", a file of the tree";
    }
    EXPECT_GT(inMain, 0);
}

} // namespace
} // namespace e2e
