// Line programs: the header with its file table, and the run of the program
// for the row that holds an address.
#include "errors/lineinfo/dwarf/decoder.hpp"

namespace rtl::dwarf {
namespace {

bool ReadEntryFormat(ByteCursor& c, EntryFormat& f) noexcept {
    f.count = c.U8();
    if (f.count > MaxEntryFormat)
        return false;
    for (unsigned i = 0; i < f.count; ++i) {
        f.content[i] = c.Uleb();
        f.form[i] = c.Uleb();
    }
    return !c.Failed();
}

// How a walk over the entries of a v5 entry table ended.
enum class EntryWalk { Damaged, Done, Stopped, NoBytes };

// Walks the count and the entries of a v5 entry table at c, whose format is
// read already, handing visit(entry, content type, value) every field until
// it returns false (Stopped). An entry of no bytes at all ends the walk
// (NoBytes): the count may then be anything. count is the table's own.
template <class Visit>
EntryWalk WalkEntries(ByteCursor& c, const FormContext& ctx, const EntryFormat& format,
                      std::uint64_t& count, Visit&& visit) noexcept {
    count = c.Uleb();
    for (std::uint64_t e = 0; e < count && !c.Failed(); ++e) {
        std::uint64_t before = c.Pos();
        for (unsigned i = 0; i < format.count; ++i) {
            Attr a;
            if (!ReadForm(c, format.form[i], 0, ctx, a))
                return EntryWalk::Damaged;
            if (!visit(e, format.content[i], a))
                return EntryWalk::Stopped;
        }
        if (c.Pos() == before)
            return EntryWalk::NoBytes;
    }
    return c.Failed() ? EntryWalk::Damaged : EntryWalk::Done;
}

// Skips a v5 entry table (format, count, entries); false when damaged.
bool SkipEntryTable(ByteCursor& c, const FormContext& ctx, EntryFormat& format) noexcept {
    if (!ReadEntryFormat(c, format))
        return false;
    std::uint64_t count = 0;
    return WalkEntries(c, ctx, format, count, [](std::uint64_t, std::uint64_t, const Attr&) {
               return true;
           }) != EntryWalk::Damaged;
}

} // namespace

bool ReadLineHeader(Sections& s, std::uint64_t offset, LineHeader& h) noexcept {
    ByteCursor c(s.line);
    c.Seek(offset);
    std::uint64_t length = 0;
    bool dwarf64 = false;
    if (!ReadInitialLength(c, length, dwarf64))
        return false;
    ByteCursor unit = c.Sub(length);
    h.version = unit.U16();
    if (h.version < 2 || h.version > 5)
        return false;
    std::uint8_t addrSize = 8;
    if (h.version >= 5) {
        addrSize = unit.U8();
        unit.U8(); // segment selector size
        if (addrSize != 1 && addrSize != 2 && addrSize != 4 && addrSize != 8)
            return false;
    }
    h.ctx = FormContext{addrSize, dwarf64, h.version};
    std::uint64_t headerLength = unit.Offset(dwarf64);
    ByteCursor header = unit.Sub(headerLength);
    h.program = unit;
    h.minInst = header.U8();
    h.maxOps = h.version >= 4 ? header.U8() : 1;
    header.U8(); // default_is_stmt
    h.lineBase = header.S8();
    h.lineRange = header.U8();
    h.opcodeBase = header.U8();
    // Each of these would divide by zero or make every opcode special.
    if (h.lineRange == 0 || h.maxOps == 0 || h.opcodeBase == 0)
        return false;
    for (unsigned i = 0; i + 1 < h.opcodeBase; ++i)
        h.opcodeLengths[i] = header.U8();
    if (h.version >= 5) {
        EntryFormat directories;
        if (!SkipEntryTable(header, h.ctx, directories) || !ReadEntryFormat(header, h.fileFormat))
            return false;
    } else {
        ShortString dir;
        do
            header.String(&dir);
        while (!header.Failed() && !dir.empty());
    }
    h.fileTable = header;
    return !header.Failed() && !h.program.Failed();
}

ShortString FileName(Sections& s, const Unit& u, const LineHeader& h, std::uint64_t file) noexcept {
    ByteCursor c = h.fileTable;
    if (h.version >= 5) {
        // Entry 0 is the primary file; the register indexes from 0. Entries
        // of no bytes carry no path.
        ShortString path;
        std::uint64_t count = 0;
        const EntryWalk walk =
            WalkEntries(c, h.ctx, h.fileFormat, count,
                        [&](std::uint64_t e, std::uint64_t content, const Attr& a) {
                            if (e != file || content != LnctPath)
                                return e <= file;
                            path = AttrString(s, u, s.line, a, true);
                            return false;
                        });
        return walk == EntryWalk::Stopped && file < count ? path : ShortString();
    }
    // Entries count from 1 before version 5.
    if (file == 0)
        return {};
    ShortString name;
    for (std::uint64_t e = 1; e <= file; ++e) {
        std::uint64_t before = c.Pos();
        c.String(&name, true);
        // An empty name ends the table.
        if (c.Failed() || c.Pos() == before + 1)
            return {};
        c.Uleb(); // directory
        c.Uleb(); // modification time
        c.Uleb(); // length
    }
    return c.Failed() ? ShortString() : name;
}

namespace {

// Whether a sequence starting at start is only passed over: one that starts
// beyond pc cannot hold it, one that starts below from is taken not to.
constexpr bool DeadStart(std::uint64_t start, std::uint64_t pc, std::uint64_t from) noexcept {
    return start > pc || start < from || Discarded(start);
}

// Where a run of the line program stands.
struct LineState {
    std::uint64_t address = 0;
    std::uint64_t opIndex = 0;
    Row reg;
    bool inSequence = false;
    bool dead = false; // the sequence starts outside [from, pc]: only passed over
    std::uint64_t sequenceStart = 0;
    bool haveCandidate = false;
    std::uint64_t candidateAddress = 0;
    Row candidate;
    bool done = false; // found holds the row

    // A row at address. The rows of a sequence rise in address, so the
    // first beyond pc of a sequence that starts at or before it ends the
    // search. A sequence whose first row is a dead start is dead.
    void Emit(std::uint64_t pc, std::uint64_t from, Row& found) noexcept {
        if (!inSequence) {
            inSequence = true;
            sequenceStart = address;
            dead = DeadStart(address, pc, from);
        }
        if (dead)
            return;
        if (address <= pc) {
            if (!haveCandidate || address >= candidateAddress) {
                haveCandidate = true;
                candidateAddress = address;
                candidate = reg;
            }
        } else if (haveCandidate) {
            found = candidate;
            done = true;
        }
    }
    // The address of a sequence without rows yet: its rows lie at or above
    // it, so a dead start there makes it dead.
    void SetAddress(std::uint64_t pc, std::uint64_t from) noexcept {
        if (!inSequence && DeadStart(address, pc, from)) {
            inSequence = true;
            sequenceStart = address;
            dead = true;
        }
    }
    void EndSequence(std::uint64_t pc, Row& found) noexcept {
        if (inSequence && !dead && haveCandidate && sequenceStart <= pc && pc < address) {
            found = candidate;
            done = true;
            return;
        }
        *this = LineState{};
    }
};

// What each special opcode adds: with one operation per instruction (as the
// compilers write for x86) to the address, else to the operations.
struct SpecialSteps {
    std::uint64_t address[256]; // or operations
    std::uint64_t line[256];
    std::uint8_t lebs[256]; // standard opcodes: how many LEB128 operands follow
    // Every opcode's length where its operands are fixed or one LEB128 of
    // one byte (0x80 set: then that byte's high bit must be clear); 0 for
    // the extended ones and those with more operands.
    std::uint8_t plain[256];
};

// Passes over the operations of a dead sequence up to its next extended one
// (its end is one), or to one that does not lie whole before end. Where the
// next sequence is dead as well, by an 8-byte address outside [from, pc]
// given before any operation that makes a row or moves the address, its end
// and that start are passed over too: what lies between them (the file,
// the line, the column) counts for nothing in a dead sequence.
// Kept in line in each run of the program: called for every sequence.
[[gnu::always_inline]] inline const std::uint8_t*
PassOver(const std::uint8_t* q, const std::uint8_t* end, std::uint8_t base,
         const SpecialSteps& steps, std::uint64_t pc, std::uint64_t from) noexcept {
    constexpr std::uint8_t EndSequence[] = {LnsExtendedOp, 1, LneEndSequence};
    constexpr std::uint8_t SetAddress[] = {LnsExtendedOp, 9, LneSetAddress};
    // The end of the sequence, and after it the next one's start where that
    // is dead too; else null.
    auto deadNext = [&](const std::uint8_t* r) -> const std::uint8_t* {
        if (static_cast<std::size_t>(end - r) < sizeof EndSequence ||
            std::memcmp(r, EndSequence, sizeof EndSequence) != 0)
            return nullptr;
        r += sizeof EndSequence;
        while (r != end && *r != LnsExtendedOp) {
            const std::uint8_t op = *r++;
            if (op >= base || op == LnsCopy || op == LnsAdvancePc || op == LnsConstAddPc ||
                op == LnsFixedAdvancePc)
                return nullptr;
            for (unsigned n = steps.lebs[op]; n != 0; --n) {
                std::uint64_t v = 0;
                if (!DecodeUleb(r, end, v))
                    return nullptr;
            }
        }
        if (static_cast<std::size_t>(end - r) < sizeof SetAddress + 8 ||
            std::memcmp(r, SetAddress, sizeof SetAddress) != 0)
            return nullptr;
        const std::uint64_t start = LittleEndian(r + sizeof SetAddress, 8);
        return DeadStart(start, pc, from) ? r + sizeof SetAddress + 8 : nullptr;
    };
    // The length of a plain operation at r, of which two bytes lie before
    // end; 0 for any other.
    auto plain = [&steps](const std::uint8_t* r) -> unsigned {
        const std::uint8_t t = steps.plain[r[0]];
        return t == 0 || (t & r[1] & 0x80) != 0 ? 0 : t & 0x7fu;
    };
    while (q != end) {
        // Most operations by table, with no branch on their kind: a dead
        // sequence is passed over at the speed its length can be found.
        // Four at a time where they lie whole before end (each takes at
        // most 3 bytes), so that end is looked at once for them.
        while (true) {
            unsigned n = 0;
            if (end - q >= 16) {
                if ((n = plain(q)) == 0)
                    break;
                q += n;
                if ((n = plain(q)) == 0)
                    break;
                q += n;
                if ((n = plain(q)) == 0)
                    break;
                q += n;
                if ((n = plain(q)) == 0)
                    break;
                q += n;
                continue;
            }
            if (end - q < 4 || (n = plain(q)) == 0)
                break;
            q += n;
        }
        if (q == end)
            break;
        const std::uint8_t op = *q;
        if (op >= base) {
            ++q;
            continue;
        }
        if (op == LnsExtendedOp) {
            const std::uint8_t* next = deadNext(q);
            if (!next)
                return q;
            q = next;
            continue;
        }
        const std::uint8_t* r = q + 1;
        if (op == LnsFixedAdvancePc) {
            if (end - r < 2)
                return q;
            q = r + 2;
            continue;
        }
        for (unsigned n = steps.lebs[op]; n != 0; --n) {
            std::uint64_t v = 0;
            if (!DecodeUleb(r, end, v))
                return q;
        }
        q = r;
    }
    return q;
}

// Runs the line program over bytes at hand, from p up to end, until the row
// is found or an operation does not lie whole in them: the bytes it took.
// An operation changes the state only once read whole. The state is kept
// in a local meanwhile, so that the loop can keep it in registers. OneOp:
// one operation per instruction, so that op_index stays 0.
template <bool OneOp>
std::size_t Run(const LineHeader& h, const SpecialSteps& steps, std::uint64_t pc,
                std::uint64_t from, const std::uint8_t* p, const std::uint8_t* end,
                LineState& state, Row& found) noexcept {
    // Most operands are one byte.
    auto uleb = [end](const std::uint8_t*& q, std::uint64_t& v) {
        if (q != end && *q < 0x80) {
            v = *q++;
            return true;
        }
        return DecodeUleb(q, end, v);
    };
    LineState st = state;
    auto advance = [&h, &st](std::uint64_t operations) {
        if constexpr (OneOp) {
            st.address += h.minInst * operations;
        } else {
            std::uint64_t ops = st.opIndex + operations;
            st.address += h.minInst * (ops / h.maxOps);
            st.opIndex = ops % h.maxOps;
        }
    };
    const std::uint8_t base = h.opcodeBase;
    const std::uint8_t* q = p;
    while (q != end) {
        // Programs of several operations per instruction are rare enough to
        // be read operation by operation, dead sequences too.
        if (OneOp && st.dead) {
            q = PassOver(q, end, base, steps, pc, from);
            if (q == end || *q != LnsExtendedOp)
                break;
        }
        const std::uint8_t* opStart = q;
        const std::uint8_t op = *q++;
        if (op >= base) {
            if (!st.dead) {
                if constexpr (OneOp)
                    st.address += steps.address[op];
                else
                    advance(steps.address[op]);
                st.reg.line += steps.line[op];
                st.Emit(pc, from, found);
                if (st.done)
                    break;
            }
            continue;
        }
        std::uint64_t v = 0;
        std::int64_t sv = 0;
        bool ok = true;
        switch (op) {
        case LnsExtendedOp: {
            ok = uleb(q, v) && v <= static_cast<std::uint64_t>(end - q);
            if (!ok || v == 0)
                break;
            const std::uint8_t sub = q[0];
            if (sub == LneEndSequence) {
                st.EndSequence(pc, found);
            } else if (sub == LneSetAddress && !st.dead && v - 1 >= 1 && v - 1 <= 8) {
                st.address = LittleEndian(q + 1, static_cast<unsigned>(v - 1));
                st.opIndex = 0;
                st.SetAddress(pc, from);
            }
            q += v;
            break;
        }
        case LnsCopy:
            if (!st.dead)
                st.Emit(pc, from, found);
            break;
        case LnsAdvancePc:
            ok = uleb(q, v);
            if (ok)
                advance(v);
            break;
        case LnsAdvanceLine:
            if (q != end && *q < 0x80) {
                st.reg.line += static_cast<std::uint64_t>((*q ^ 0x40) - 0x40);
                ++q;
            } else {
                ok = DecodeSleb(q, end, sv);
                if (ok)
                    st.reg.line += static_cast<std::uint64_t>(sv);
            }
            break;
        case LnsSetFile:
            ok = uleb(q, v);
            if (ok)
                st.reg.file = v;
            break;
        case LnsConstAddPc:
            if constexpr (OneOp)
                st.address += steps.address[255];
            else
                advance(steps.address[255]);
            break;
        case LnsFixedAdvancePc:
            ok = end - q >= 2;
            if (ok) {
                st.address += std::uint64_t{q[0]} | std::uint64_t{q[1]} << 8;
                st.opIndex = 0;
                q += 2;
            }
            break;
        default:
            // Any other: its operands as the header declares them; the
            // compilers' DW_LNS_set_column has one, mostly of one byte.
            if (steps.lebs[op] == 1 && q != end && *q < 0x80) {
                ++q;
                break;
            }
            for (unsigned i = steps.lebs[op]; ok && i != 0; --i)
                ok = uleb(q, v);
            break;
        }
        if (!ok) {
            // Not wholly at hand: the caller reads on from its start.
            q = opStart;
            break;
        }
        if (st.done)
            break;
    }
    state = st;
    return static_cast<std::size_t>(q - p);
}

} // namespace

RowStatus FindRow(const LineHeader& h, std::uint64_t pc, std::uint64_t from, Row& found) noexcept {
    ByteCursor c = h.program;
    LineState st;
    SpecialSteps steps;
    const bool oneOp = h.maxOps == 1;
    for (unsigned op = h.opcodeBase; op < 256; ++op) {
        unsigned adjusted = op - h.opcodeBase;
        const std::uint64_t operations = adjusted / h.lineRange;
        steps.address[op] = oneOp ? h.minInst * operations : operations;
        steps.line[op] =
            static_cast<std::uint64_t>(std::int64_t{h.lineBase} + adjusted % h.lineRange);
    }
    for (unsigned op = 1; op < h.opcodeBase; ++op)
        steps.lebs[op] = op == LnsAdvancePc || op == LnsAdvanceLine || op == LnsSetFile ? 1
                         : op == LnsConstAddPc || op == LnsFixedAdvancePc               ? 0
                                                                          : h.opcodeLengths[op - 1];
    for (unsigned op = 0; op < 256; ++op)
        steps.plain[op] = op >= h.opcodeBase        ? 1
                          : op == LnsExtendedOp     ? 0
                          : op == LnsFixedAdvancePc ? 3
                          : steps.lebs[op] == 0     ? 1
                          : steps.lebs[op] == 1     ? 0x80 | 2
                                                    : 0;
    // As much of the program at a time as the window holds: an operation
    // cut by its end is read again from the next bytes at hand.
    constexpr std::size_t Want = 65536;
    while (!st.done) {
        std::size_t avail = 0;
        const std::uint8_t* p = c.Peek(Want, avail);
        if (!p) {
            if (!c.AtEnd())
                return RowStatus::Damaged; // the file gave too few bytes
            break;
        }
        const bool rest = avail == c.Remaining();
        const std::size_t used = oneOp ? Run<true>(h, steps, pc, from, p, p + avail, st, found)
                                       : Run<false>(h, steps, pc, from, p, p + avail, st, found);
        c.Skip(used);
        if (st.done || used == avail)
            continue;
        // An operation that the rest of the program does not hold whole is
        // damage. One that a whole window cannot hold is an extended one
        // longer than it, of which only an end of sequence counts.
        if (rest)
            return RowStatus::Damaged;
        if (used != 0)
            continue;
        if (*p != LnsExtendedOp)
            return RowStatus::Damaged;
        c.U8();
        const std::uint64_t len = c.Uleb();
        ByteCursor ext = c.Sub(len);
        if (c.Failed())
            return RowStatus::Damaged;
        if (len != 0 && ext.U8() == LneEndSequence)
            st.EndSequence(pc, found);
    }
    if (st.done)
        return RowStatus::Found;
    return c.Failed() ? RowStatus::Damaged : RowStatus::Absent;
}

} // namespace rtl::dwarf
