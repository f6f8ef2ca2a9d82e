#pragma once
// Builds small DWARF sections by hand, for tables no compiler writes on
// purpose: overlapping units, reference loops, damaged headers.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dwarfbuild {

using Buf = std::vector<std::uint8_t>;

constexpr std::uint64_t TagCompileUnit = 0x11, TagSubprogram = 0x2e, TagInlined = 0x1d,
                        TagLexicalBlock = 0x0b, TagNamespace = 0x39, TagStructure = 0x13;
constexpr std::uint64_t AtName = 0x03, AtStmtList = 0x10, AtLowPc = 0x11, AtHighPc = 0x12,
                        AtDeclFile = 0x3a, AtAbstractOrigin = 0x31, AtSpecification = 0x47,
                        AtRanges = 0x55, AtDeclaration = 0x3c, AtLinkageName = 0x6e,
                        AtSibling = 0x01, AtMipsLinkageName = 0x2007, AtStrOffsetsBase = 0x72,
                        AtAddrBase = 0x73, AtRnglistsBase = 0x74;
constexpr std::uint64_t FormAddr = 0x01, FormData1 = 0x0b, FormData2 = 0x05, FormData4 = 0x06,
                        FormData8 = 0x07, FormString = 0x08, FormStrp = 0x0e, FormUdata = 0x0f,
                        FormRef4 = 0x13, FormIndirect = 0x16, FormSecOffset = 0x17,
                        FormExprloc = 0x18, FormFlagPresent = 0x19, FormData16 = 0x1e,
                        FormLineStrp = 0x1f, FormImplicitConst = 0x21, FormStrx1 = 0x25,
                        FormStrx2 = 0x26, FormAddrx = 0x1b, FormAddrx1 = 0x29, FormRnglistx = 0x23;

struct Out {
    Buf b;
    void U8(std::uint64_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void Le(std::uint64_t v, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            U8(v >> (8 * i));
    }
    void U16(std::uint64_t v) { Le(v, 2); }
    void U32(std::uint64_t v) { Le(v, 4); }
    void U64(std::uint64_t v) { Le(v, 8); }
    void Uleb(std::uint64_t v) {
        do {
            std::uint8_t byte = v & 0x7f;
            v >>= 7;
            U8(v ? byte | 0x80 : byte);
        } while (v);
    }
    void Sleb(std::int64_t v) {
        while (true) {
            std::uint8_t byte = v & 0x7f;
            v >>= 7;
            bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
            U8(done ? byte : byte | 0x80);
            if (done)
                return;
        }
    }
    void Str(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        U8(0);
    }
    void Raw(const Buf& r) { b.insert(b.end(), r.begin(), r.end()); }
    std::size_t Size() const { return b.size(); }
    void Put32(std::size_t pos, std::uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

inline Buf Le(std::uint64_t v, unsigned size) {
    Out o;
    o.Le(v, size);
    return o.b;
}
inline Buf Uleb(std::uint64_t v) {
    Out o;
    o.Uleb(v);
    return o.b;
}
inline Buf CStr(std::string_view s) {
    Out o;
    o.Str(s);
    return o.b;
}

// One attribute: its abbreviation (attribute, form, implicit value) and its
// bytes in the DIE.
struct A {
    std::uint64_t at;
    std::uint64_t form;
    Buf value;
    std::int64_t implicit = 0;
};
inline A Name(std::string_view s) {
    return {AtName, FormString, CStr(s)};
}
inline A Low(std::uint64_t v) {
    return {AtLowPc, FormAddr, Le(v, 8)};
}
inline A HighLength(std::uint64_t v) {
    return {AtHighPc, FormData8, Le(v, 8)};
}
inline A HighAddr(std::uint64_t v) {
    return {AtHighPc, FormAddr, Le(v, 8)};
}
inline A Ref4(std::uint64_t at, std::uint32_t v) {
    return {at, FormRef4, Le(v, 4)};
}
inline A StmtList(std::uint32_t v) {
    return {AtStmtList, FormSecOffset, Le(v, 4)};
}
inline A Ranges(std::uint32_t v) {
    return {AtRanges, FormSecOffset, Le(v, 4)};
}

// A compilation unit with one abbreviation per DIE, written into a shared
// .debug_abbrev. Build one unit completely before starting the next.
class Unit {
  public:
    explicit Unit(Out& abbrev, std::uint16_t version = 5, bool dwarf64 = false)
        : abbrev_(abbrev), version_(version), dwarf64_(dwarf64), abbrevOffset_(abbrev.Size()) {}

    // As the compilers write them: a DIE whose tag, children flag, attributes
    // and forms match an earlier one's takes that one's code.
    bool shareAbbrevs = false;
    // The code of the next new abbreviation; the later ones follow it.
    void NextCode(std::uint64_t code) { code_ = code - 1; }

    // The offset of the next DIE from the start of the unit.
    std::uint32_t Next() const { return static_cast<std::uint32_t>(HeaderSize() + body_.Size()); }

    // Writes a DIE and returns its offset from the start of the unit.
    std::uint32_t Die(std::uint64_t tag, bool children, std::initializer_list<A> attrs) {
        return Die(tag, children, std::vector<A>(attrs));
    }
    std::uint32_t Die(std::uint64_t tag, bool children, const std::vector<A>& attrs) {
        std::uint32_t at = Next();
        Out decl;
        decl.Uleb(tag);
        decl.U8(children ? 1 : 0);
        for (const A& a : attrs) {
            decl.Uleb(a.at);
            decl.Uleb(a.form);
            if (a.form == FormImplicitConst)
                decl.Sleb(a.implicit);
        }
        decl.U8(0);
        decl.U8(0);
        std::uint64_t code = 0;
        for (const auto& [bytes, earlier] : declared_)
            if (shareAbbrevs && bytes == decl.b)
                code = earlier;
        if (code == 0) {
            code = ++code_;
            abbrev_.Uleb(code);
            abbrev_.Raw(decl.b);
            declared_.emplace_back(decl.b, code);
        }
        body_.Uleb(code);
        valuePos_.clear();
        for (const A& a : attrs) {
            valuePos_.push_back(body_.Size());
            body_.Raw(a.value);
        }
        return at;
    }
    void End() { body_.U8(0); }
    // Where the i-th attribute value of the last DIE lies, for Put32 once a
    // later DIE exists.
    std::size_t ValuePos(std::size_t i) const { return valuePos_[i]; }
    void Put32(std::size_t pos, std::uint32_t v) { body_.Put32(pos, v); }

    Buf Finish() {
        abbrev_.U8(0);
        Out o;
        std::uint64_t length = HeaderSize() - (dwarf64_ ? 12 : 4) + body_.Size();
        if (dwarf64_) {
            o.U32(0xffffffff);
            o.U64(length);
        } else {
            o.U32(length);
        }
        o.U16(version_);
        if (version_ >= 5) {
            o.U8(1); // compile unit
            o.U8(8);
            o.Le(abbrevOffset_, dwarf64_ ? 8 : 4);
        } else {
            o.Le(abbrevOffset_, dwarf64_ ? 8 : 4);
            o.U8(8);
        }
        o.Raw(body_.b);
        return o.b;
    }

  private:
    std::size_t HeaderSize() const {
        return (dwarf64_ ? 12 : 4) + 2 + (version_ >= 5 ? 2 : 1) + (dwarf64_ ? 8 : 4);
    }

    Out& abbrev_;
    std::uint16_t version_;
    bool dwarf64_;
    std::size_t abbrevOffset_;
    std::uint64_t code_ = 0;
    Out body_;
    std::vector<std::size_t> valuePos_;
    std::vector<std::pair<Buf, std::uint64_t>> declared_;
};

// One line program with its header.
struct Lines {
    std::uint16_t version = 5;
    std::uint8_t minInst = 1, maxOps = 1, lineRange = 14, opcodeBase = 13;
    std::int8_t lineBase = -5;
    std::vector<std::string> dirs{"/src"};
    std::vector<std::string> files{"/src/a.cpp", "sub/b.cpp", "c.hpp"};
    bool withMd5 = true;  // v5: one more entry column that must be skipped
    bool withPath = true; // v5: whether the file entries have a path at all
    // Operand counts of the opcodes from 13 on, below opcodeBase (1 each
    // where not given).
    std::vector<std::uint8_t> extraLengths;
    Out program;

    void SetAddress(std::uint64_t a) {
        program.U8(0);
        program.Uleb(9);
        program.U8(2);
        program.U64(a);
    }
    void EndSequence() {
        program.U8(0);
        program.Uleb(1);
        program.U8(1);
    }
    void Copy() { program.U8(1); }
    void AdvancePc(std::uint64_t n) {
        program.U8(2);
        program.Uleb(n);
    }
    void AdvanceLine(std::int64_t n) {
        program.U8(3);
        program.Sleb(n);
    }
    void SetFile(std::uint64_t f) {
        program.U8(4);
        program.Uleb(f);
    }
    void SetColumn(std::uint64_t c) {
        program.U8(5);
        program.Uleb(c);
    }
    // A standard opcode given by number, with LEB128 operands.
    void Standard(std::uint8_t op, std::initializer_list<std::uint64_t> operands) {
        program.U8(op);
        for (std::uint64_t v : operands)
            program.Uleb(v);
    }
    // An extended opcode: sub and its operand bytes.
    void Extended(std::uint8_t sub, const Buf& operands) {
        program.U8(0);
        program.Uleb(1 + operands.size());
        program.U8(sub);
        program.Raw(operands);
    }
    void ConstAddPc() { program.U8(8); }
    void FixedAdvancePc(std::uint16_t n) {
        program.U8(9);
        program.U16(n);
    }
    // A special opcode: advance the address, then the line, then emit.
    void Special(unsigned addressAdvance, int lineAdvance) {
        program.U8(static_cast<std::uint8_t>((lineAdvance - lineBase) + lineRange * addressAdvance +
                                             opcodeBase));
    }
    // A row at an address with a line, by plain opcodes.
    void Row(std::uint64_t address, std::int64_t line) {
        SetAddress(address);
        AdvanceLine(line - current_);
        current_ = line;
        Copy();
    }
    void EndAt(std::uint64_t address) {
        SetAddress(address);
        EndSequence();
        current_ = 1;
    }

    Buf Finish() const {
        Out h;
        h.U8(minInst);
        if (version >= 4)
            h.U8(maxOps);
        h.U8(1);
        h.U8(static_cast<std::uint8_t>(lineBase));
        h.U8(lineRange);
        h.U8(opcodeBase);
        static const std::uint8_t lengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
        for (unsigned i = 1; i < opcodeBase; ++i)
            h.U8(i <= 12                        ? lengths[i - 1]
                 : i - 13 < extraLengths.size() ? extraLengths[i - 13]
                                                : 1);
        if (version >= 5) {
            h.U8(1);
            h.Uleb(1); // path
            h.Uleb(FormString);
            h.Uleb(dirs.size());
            for (const auto& d : dirs)
                h.Str(d);
            h.U8((withPath ? 1 : 0) + 1 + (withMd5 ? 1 : 0));
            h.Uleb(2); // directory index
            h.Uleb(FormUdata);
            if (withMd5) {
                h.Uleb(5);
                h.Uleb(FormData16);
            }
            if (withPath) {
                h.Uleb(1);
                h.Uleb(FormString);
            }
            h.Uleb(files.size());
            for (const auto& f : files) {
                h.Uleb(0);
                if (withMd5)
                    h.Raw(Buf(16, 0xab));
                if (withPath)
                    h.Str(f);
            }
        } else {
            for (const auto& d : dirs)
                h.Str(d);
            h.U8(0);
            for (const auto& f : files) {
                h.Str(f);
                h.Uleb(1);
                h.Uleb(0);
                h.Uleb(0);
            }
            h.U8(0);
        }
        Out u;
        u.U16(version);
        if (version >= 5) {
            u.U8(8);
            u.U8(0);
        }
        u.U32(h.Size());
        u.Raw(h.b);
        u.Raw(program.b);
        Out o;
        o.U32(u.Size());
        o.Raw(u.b);
        return o.b;
    }

  private:
    std::int64_t current_ = 1;
};

} // namespace dwarfbuild
