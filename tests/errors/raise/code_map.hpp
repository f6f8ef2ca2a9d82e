#pragma once
// The machine code of a test program, as binutils' objdump disassembles it:
// an independent reader against which the addresses in a report are checked.
// Addresses are the file's own, so this holds for executables that are not
// position-independent, as every program of the system is.

#include <cstdint>
#include <map>
#include <string>

namespace codemap {

struct Instruction {
    std::uint64_t address;
    std::uint32_t length;
    // Demangled name of the enclosing symbol, e.g. "app::main()".
    std::string function;
    // Mnemonic and operands as objdump prints them.
    std::string text;
};

class CodeMap {
  public:
    explicit CodeMap(const std::string& program);

    const Instruction* At(std::uint64_t address) const;
    const Instruction* EndingAt(std::uint64_t address) const;

  private:
    std::map<std::uint64_t, Instruction> byAddress_;
    std::map<std::uint64_t, const Instruction*> byEnd_;
};

// Disassembled once per program.
const CodeMap& MapOf(const std::string& program);

// For a return address: "F -> G" when the instruction that ends there is a
// call in F of G ("*" for an indirect call); otherwise a text saying what is
// there instead, which no expectation matches.
std::string CallBefore(const CodeMap& map, std::uint64_t address);

// "F: mnemonic" of the instruction that starts at address.
std::string InstructionAt(const CodeMap& map, std::uint64_t address);

} // namespace codemap
