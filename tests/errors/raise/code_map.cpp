/*
 * Runs objdump on an executable and parses its listing into instructions that can be looked up by
 * start address or by end address. Tests reach a parsed program through a per-path cache, then
 * turn an address from a report into a short text. A failed lookup also gives text, so a mismatch
 * shows up in the assertion's output.
 */
#include "code_map.hpp"

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace codemap {

namespace {

std::string Disassemble(const std::string& program) {
    // An x86 instruction has at most 15 bytes, so this width keeps each on one line; a wrapped one
    // would be measured too short.
    std::string command = "objdump -d -C --insn-width=15 '" + program + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
    if (!p)
        throw std::runtime_error("cannot run objdump");
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0)
        text.append(buf, n);
    return text;
}

std::string Hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

CodeMap::CodeMap(const std::string& program) {
    static const std::regex symbol("^[0-9a-f]+ <(.*)>:$");
    static const std::regex insn("^ *([0-9a-f]+):\t((?:[0-9a-f]{2} )+) *\t(.*)$");
    std::istringstream in(Disassemble(program));
    std::string line, function;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, symbol)) {
            function = m[1];
        } else if (std::regex_match(line, m, insn)) {
            Instruction i;
            i.address = std::stoull(m[1], nullptr, 16);
            // Each byte is two digits and a space: "48 89 e5 " has 9 characters, so 3 bytes.
            i.length = static_cast<std::uint32_t>(m[2].length() / 3);
            i.function = function;
            i.text = m[3];
            byAddress_[i.address] = i;
        }
    }
    // popen succeeds once the shell starts, so a missing objdump shows only here, as empty output.
    if (byAddress_.empty())
        throw std::runtime_error("no code in " + program);
    // Runs after parsing, and map nodes stay put, so the pointers hold. A 5-byte call at 0x401000
    // is filed under 0x401005, its return address.
    for (const auto& [address, i] : byAddress_)
        byEnd_[address + i.length] = &i;
}

const Instruction* CodeMap::At(std::uint64_t address) const {
    auto it = byAddress_.find(address);
    return it == byAddress_.end() ? nullptr : &it->second;
}

const Instruction* CodeMap::EndingAt(std::uint64_t address) const {
    auto it = byEnd_.find(address);
    return it == byEnd_.end() ? nullptr : it->second;
}

const CodeMap& MapOf(const std::string& program) {
    static std::map<std::string, std::unique_ptr<CodeMap>> maps;
    auto& m = maps[program];
    // If construction throws, the entry stays null and the next call tries again.
    if (!m)
        m = std::make_unique<CodeMap>(program);
    return *m;
}

std::string CallBefore(const CodeMap& map, std::uint64_t address) {
    const Instruction* i = map.EndingAt(address);
    if (!i)
        return "no instruction ends at " + Hex(address);
    if (i->text.rfind("call", 0) != 0)
        return "no call ends at " + Hex(address) + ": " + i->text;
    std::string operand = i->text.substr(i->text.find_first_not_of(' ', i->text.find(' ')));
    std::string target = "*";
    if (operand[0] != '*') {
        // First '<' to last '>' keeps template arguments: "<f<int>()>" gives "f<int>()".
        auto open = i->text.find('<');
        auto close = i->text.rfind('>');
        if (open == std::string::npos || close == std::string::npos || close < open)
            return "call without a symbol at " + Hex(i->address) + ": " + i->text;
        target = i->text.substr(open + 1, close - open - 1);
    }
    return i->function + " -> " + target;
}

std::string InstructionAt(const CodeMap& map, std::uint64_t address) {
    const Instruction* i = map.At(address);
    if (!i)
        return "no instruction starts at " + Hex(address);
    // Without operands, as in "ud2", find gives npos and the whole text is kept.
    return i->function + ": " + i->text.substr(0, i->text.find(' '));
}

} // namespace codemap
