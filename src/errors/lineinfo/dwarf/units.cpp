// Units and their entries: the unit headers, the entries as a lookup reads
// them, and the walk through a unit for the function holding an address.
#include "errors/lineinfo/dwarf/decoder.hpp"

namespace rtl::dwarf {
namespace {

// Keeps the attributes a lookup uses.
void Keep(Die& d, std::uint64_t attr, const Attr& a) noexcept {
    switch (attr) {
    case AtSibling:
        d.sibling = a;
        break;
    case AtName:
        d.name = a;
        break;
    case AtLinkageName:
    case AtMipsLinkageName:
        d.linkageName = a;
        break;
    case AtLowPc:
        d.lowPc = a;
        break;
    case AtHighPc:
        d.highPc = a;
        break;
    case AtRanges:
        d.ranges = a;
        break;
    case AtSpecification:
        d.declaration = a;
        break;
    case AtAbstractOrigin:
        d.abstractOrigin = a;
        break;
    case AtStmtList:
        d.stmtList = a;
        break;
    case AtAddrBase:
        d.addrBase = a;
        break;
    case AtStrOffsetsBase:
        d.strOffsetsBase = a;
        break;
    case AtRnglistsBase:
        d.rnglistsBase = a;
        break;
    default:
        break;
    }
}

// Reads the DIE at c. Stop: the rest of the unit cannot be read.
// code: the entry's code, already read.
template <class Lookup>
DieStatus ReadDieAfter(std::uint64_t code, ByteCursor& c, Lookup&& find, const FormContext& ctx,
                       Die& d) noexcept {
    if (c.Failed())
        return DieStatus::Stop;
    if (code == 0)
        return DieStatus::Null;
    ByteCursor decl;
    if (!find(code, decl))
        return DieStatus::Stop;
    d = Die{};
    d.tag = decl.Uleb();
    d.children = decl.U8() != 0;
    while (true) {
        std::uint64_t attr = decl.Uleb();
        std::uint64_t form = decl.Uleb();
        if (decl.Failed())
            return DieStatus::Stop;
        if (attr == 0 && form == 0)
            return DieStatus::Ok;
        std::int64_t implicitConst = form == FormImplicitConst ? decl.Sleb() : 0;
        Attr a;
        if (!ReadForm(c, form, implicitConst, ctx, a))
            return DieStatus::Stop;
        Keep(d, attr, a);
    }
}

template <class Lookup>
DieStatus ReadDie(ByteCursor& c, Lookup&& find, const FormContext& ctx, Die& d) noexcept {
    std::uint64_t code = c.Uleb();
    return ReadDieAfter(code, c, find, ctx, d);
}

} // namespace

UnitStatus ReadUnit(Sections& s, std::uint64_t offset, Unit& u) noexcept {
    ByteCursor c(s.info);
    c.Seek(offset);
    std::uint64_t length = 0;
    bool dwarf64 = false;
    if (!ReadInitialLength(c, length, dwarf64))
        return UnitStatus::Damaged;
    u = Unit{};
    u.start = offset;
    u.end = c.Pos() + length;
    ByteCursor h = c.Sub(length);
    std::uint16_t version = h.U16();
    std::uint8_t unitType = UtCompile;
    std::uint8_t addrSize = 0;
    if (version >= 2 && version <= 4) {
        u.abbrevOffset = h.Offset(dwarf64);
        addrSize = h.U8();
    } else if (version == 5) {
        unitType = h.U8();
        addrSize = h.U8();
        u.abbrevOffset = h.Offset(dwarf64);
        if (unitType == UtSkeleton || unitType == UtSplitCompile)
            h.Skip(8); // dwo_id
        else if (unitType == UtType || unitType == UtSplitType)
            return UnitStatus::Skip;
        else if (unitType != UtCompile && unitType != UtPartial)
            return UnitStatus::Skip;
    } else {
        return UnitStatus::Skip;
    }
    if (h.Failed())
        return UnitStatus::Damaged;
    if (addrSize != 1 && addrSize != 2 && addrSize != 4 && addrSize != 8)
        return UnitStatus::Skip;
    u.dieStart = h.Pos();
    u.ctx = FormContext{addrSize, dwarf64, version};
    return UnitStatus::Ok;
}

bool UnitAt(Sections& s, std::uint64_t offset, Unit& u) noexcept {
    std::uint64_t at = 0;
    while (at < s.info.Size()) {
        UnitStatus st = ReadUnit(s, at, u);
        if (st == UnitStatus::Damaged)
            return false;
        if (offset < u.end)
            return st == UnitStatus::Ok && offset >= u.dieStart;
        at = u.end;
    }
    return false;
}

namespace {

DieStatus ReadDieAfter(std::uint64_t code, ByteCursor& c, AbbrevTable& abbrevs,
                       const FormContext& ctx, Die& d) noexcept {
    if (const AbbrevTable::Decl* decl =
            code != 0 && !c.Failed() ? abbrevs.Decoded(code) : nullptr) {
        const AbbrevTable::AttrForm* forms = abbrevs.AttrForms(*decl);
        auto read = [&](ByteCursor& reader) {
            d = Die{};
            d.tag = decl->tag;
            d.children = decl->children;
            for (unsigned i = 0; i < decl->count; ++i) {
                if (!forms[i].kept && forms[i].size >= 0) {
                    reader.Skip(static_cast<std::uint64_t>(forms[i].size));
                    continue;
                }
                Attr a;
                if (!ReadForm(reader, forms[i].form, forms[i].implicitConst, ctx, a))
                    return false;
                Keep(d, forms[i].attr, a);
            }
            return !reader.Failed();
        };
        return read(c) ? DieStatus::Ok : DieStatus::Stop;
    }
    return ReadDieAfter(
        code, c,
        [&abbrevs](std::uint64_t code, ByteCursor& decl) { return abbrevs.Find(code, decl); }, ctx,
        d);
}

} // namespace

DieStatus ReadDie(ByteCursor& c, AbbrevTable& abbrevs, const FormContext& ctx, Die& d) noexcept {
    std::uint64_t code = c.Uleb();
    return ReadDieAfter(code, c, abbrevs, ctx, d);
}

void TakeBases(Unit& u, const Die& d) noexcept {
    auto base = [](const Attr& a) {
        return a.kind == Attr::Kind::SecOffset || a.kind == Attr::Kind::Const ? a.value : 0;
    };
    u.addrBase = base(d.addrBase);
    u.strOffsetsBase = base(d.strOffsetsBase);
    u.rnglistsBase = base(d.rnglistsBase);
}

namespace {

// What a search through a unit reads of an entry.
struct WalkEntry {
    std::uint64_t tag = 0;
    bool children = false;
    // The used attributes by slot, kinds apart so that they are set at once.
    Attr::Kind kinds[SlotCount];
    std::uint64_t values[SlotCount];

    Attr Get(unsigned slot) const noexcept { return {kinds[slot], values[slot]}; }
    void Set(unsigned slot, const Attr& a) noexcept {
        kinds[slot] = a.kind;
        values[slot] = a.value;
    }
    void Clear() noexcept {
        for (Attr::Kind& k : kinds)
            k = Attr::Kind::None; // a value is only read with its kind
    }
};

// Reads an entry after its code by its steps; false where its bytes run out
// or a form is unknown.
bool ReadWalk(ByteCursor& r, const AbbrevTable::Decl& d, const AbbrevTable::Step* steps,
              const FormContext& ctx, WalkEntry& e) noexcept {
    using Step = AbbrevTable::Step;
    e.tag = d.tag;
    e.children = d.children;
    e.Clear();
    for (unsigned i = 0; i < d.stepCount; ++i) {
        const Step& st = steps[i];
        switch (st.kind) {
        case Step::Pass:
            r.Skip(static_cast<std::uint64_t>(st.value));
            break;
        case Step::PassLeb:
            r.Uleb();
            break;
        case Step::PassBlock:
            r.Skip(r.Uleb());
            break;
        case Step::PassString:
            r.String(nullptr);
            break;
        case Step::KeepFixed:
            e.Set(st.slot, {st.attrKind, r.Unsigned(static_cast<unsigned>(st.value))});
            break;
        case Step::Keep:
        case Step::PassForm: {
            Attr a;
            if (!ReadForm(r, st.form, st.value, ctx, a))
                return false;
            if (st.kind == Step::Keep)
                e.Set(st.slot, a);
            break;
        }
        }
    }
    return !r.Failed();
}

// Passes over the variable part of an entry of some shape at rest; false
// where it is damaged or fewer than room bytes would follow it before end.
// In line in every loop over entries: it is passed for most of them.
[[gnu::always_inline]] inline bool PassVariable(AbbrevTable::Step::Kind kind,
                                                const std::uint8_t*& rest, const std::uint8_t* end,
                                                std::size_t room) noexcept {
    using Step = AbbrevTable::Step;
    std::uint64_t n = 0;
    if (rest != end && *rest < 0x80 && kind != Step::PassString) { // the usual one byte
        n = *rest++;
        if (kind == Step::PassBlock) {
            if (n > static_cast<std::uint64_t>(end - rest))
                return false;
            rest += n;
        }
    } else if (kind == Step::PassString) {
        const void* zero = std::memchr(rest, 0, static_cast<std::size_t>(end - rest));
        if (!zero)
            return false;
        rest = static_cast<const std::uint8_t*>(zero) + 1;
    } else if (!DecodeUleb(rest, end, n)) {
        return false;
    } else if (kind == Step::PassBlock) {
        if (n > static_cast<std::uint64_t>(end - rest))
            return false;
        rest += n;
    }
    return static_cast<std::size_t>(end - rest) >= room;
}

// The entry from start as a search reads it, where its code is one or two
// bytes, its steps are all of the kinds taken here and its bytes lie before
// end: the bytes it takes, else 0.
std::size_t QuickEntry(const std::uint8_t* start, const std::uint8_t* end, AbbrevTable& abbrevs,
                       WalkEntry& e) noexcept {
    using Step = AbbrevTable::Step;
    const std::uint8_t* q = start;
    std::uint64_t code = *q++;
    if (code >= 0x80) { // large units number their shapes past 127
        if (q == end || *q >= 0x80)
            return 0;
        code = (code & 0x7f) | std::uint64_t{*q++} << 7;
    }
    const AbbrevTable::Decl* d = abbrevs.DecodedAlready(code);
    if (!d && code != 0)
        d = abbrevs.Decoded(code);
    if (!d || !d->walkable || static_cast<std::size_t>(end - q) < d->fixedSize)
        return 0;
    e.tag = d->tag;
    e.children = d->children;
    if (d->shaped) {
        const std::uint8_t* rest = q + d->before; // fixedSize counted both parts
        // Each value is read as 8 bytes and cut to its size.
        if (d->variable != Step::Pass ? !PassVariable(d->variable, rest, end, d->after + 8u)
                                      : static_cast<std::size_t>(end - rest) < d->after + 8u)
            return 0;
        std::memcpy(e.kinds, d->kinds, sizeof e.kinds);
        for (unsigned i = 0; i < d->placeCount; ++i)
            e.values[d->places[i].slot] = d->places[i].Value(q, rest);
        return static_cast<std::size_t>(rest + d->after - start);
    }
    e.Clear();
    const Step* steps = abbrevs.Steps(*d);
    for (unsigned i = 0; i < d->stepCount; ++i) {
        const Step& st = steps[i];
        switch (st.kind) {
        case Step::Pass:
            q += st.value;
            continue; // its bytes were counted in fixedSize
        case Step::KeepFixed:
            e.Set(st.slot, {st.attrKind, LittleEndian(q, static_cast<unsigned>(st.value))});
            q += st.value;
            continue;
        case Step::PassBlock:
        case Step::PassLeb:
        case Step::PassString:
            // A step of variable size: the fixed ones after it must still fit.
            if (!PassVariable(st.kind, q, end, st.fixedAfter))
                return 0;
            continue;
        default:
            return 0;
        }
    }
    return static_cast<std::size_t>(q - start);
}

// The entry at c as a search reads it: from the bytes at hand where its
// shape allows, else by its steps, else whole.
// p: the bytes at hand from it, avail of them, or null.
DieStatus ReadWalkEntry(ByteCursor& c, const std::uint8_t* p, std::size_t avail,
                        AbbrevTable& abbrevs, const FormContext& ctx, WalkEntry& e) noexcept {
    if (p) {
        if (const std::size_t used = QuickEntry(p, p + avail, abbrevs, e)) {
            c.Skip(used);
            return DieStatus::Ok;
        }
    }
    const std::uint64_t code = c.Uleb();
    if (c.Failed())
        return DieStatus::Stop;
    if (code == 0)
        return DieStatus::Null;
    if (const AbbrevTable::Decl* d = abbrevs.Decoded(code); d && d->walkable)
        return ReadWalk(c, *d, abbrevs.Steps(*d), ctx, e) ? DieStatus::Ok : DieStatus::Stop;
    Die d;
    DieStatus st = ReadDieAfter(code, c, abbrevs, ctx, d);
    e.tag = d.tag;
    e.children = d.children;
    e.Set(SlotLowPc, d.lowPc);
    e.Set(SlotHighPc, d.highPc);
    e.Set(SlotRanges, d.ranges);
    e.Set(SlotSibling, d.sibling);
    return st;
}

// Where code can lie outside any function. A function's code is described
// beside the class that declares it, never inside, except for classes
// local to a function (lambdas among them): their functions' code lies
// outside the enclosing function's range, so a function's or a block's
// range says nothing about what lies in its subtree.
bool MayHoldCode(std::uint64_t tag) noexcept {
    return tag == TagSubprogram || tag == TagNamespace || tag == TagLexicalBlock ||
           tag == TagModule;
}

// Passes over entries at the top of a unit from bytes at hand, p being the
// entry at pos: jumps over every one with children through its sibling
// link, and over functions whose range (the usual pair of low_pc and a
// length) does not hold pc. Stops at the first entry it cannot pass over
// so, which the caller reads: the end of the unit's children, a function
// that holds pc or has another kind of range, an entry without a usable
// link or of another shape, or one not whole before end. Gives the
// position of that entry; jumped is set where a namespace was passed, any
// where anything was.
std::uint64_t PassTopLevel(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t pos,
                           const Unit& u, AbbrevTable& abbrevs, std::uint64_t pc, bool& jumped,
                           bool& any) noexcept {
    using Step = AbbrevTable::Step;
    using TopPass = AbbrevTable::Decl::TopPass;
    const std::uint8_t* const begin = p;
    auto value = [](const AbbrevTable::Decl& d, const std::uint8_t* q, const std::uint8_t* rest,
                    unsigned slot) { return d.places[d.placeOf[slot]].Value(q, rest); };
    while (p != end) {
        const std::uint8_t* q = p;
        std::uint64_t code = *q++;
        if (code >= 0x80) { // codes from 128 on take two bytes or more
            if (q == end || *q >= 0x80)
                break;
            code = (code & 0x7f) | std::uint64_t{*q++} << 7;
        }
        const AbbrevTable::Decl* d = abbrevs.DecodedAlready(code);
        if (!d || d->topPass == TopPass::Read || static_cast<std::size_t>(end - q) < d->need)
            break;
        const std::uint8_t* rest = q + d->before;
        if (d->variable != Step::Pass && !PassVariable(d->variable, rest, end, d->after + 8u))
            break;
        if (d->topPass == TopPass::Function) {
            if (HoldsFor(value(*d, q, rest, SlotLowPc), value(*d, q, rest, SlotHighPc), pc))
                break;
        }
        if (!d->children) {
            p = rest + d->after;
            continue;
        }
        // Only forward, inside the unit.
        const std::uint64_t at = pos + static_cast<std::uint64_t>(p - begin);
        const std::uint64_t sibling = value(*d, q, rest, SlotSibling);
        if (sibling <= at - u.start || sibling > u.end - u.start)
            break;
        jumped = jumped || MayHoldCode(d->tag);
        any = true;
        const std::uint64_t target = u.start + sibling;
        if (target - pos >= static_cast<std::uint64_t>(end - begin))
            return target;
        p = begin + (target - pos);
    }
    return pos + static_cast<std::uint64_t>(p - begin);
}

constexpr unsigned NoCode = ~0u;

// Passes over plain entries from bytes at hand (fewer than 2^32 of them, of
// a table indexed already), and over the null entries
// that end their children, keeping depth and codeDepth as the search does.
// Stops before any other entry, before one not whole before end, and
// before a null entry that ends the unit's children or the function found.
// Gives the bytes passed over.
std::size_t PassPlain(const std::uint8_t* p, const std::uint8_t* end, AbbrevTable& abbrevs,
                      unsigned& depth, unsigned& codeDepth, bool haveFunction,
                      unsigned bestDepth) noexcept {
    using Step = AbbrevTable::Step;
    const std::uint8_t* const begin = p;
    while (p != end) {
        const std::uint8_t* q = p;
        std::uint64_t code = *q++;
        if (code >= 0x80) {
            if (q == end || *q >= 0x80)
                break;
            code = (code & 0x7f) | std::uint64_t{*q++} << 7;
        }
        if (code == 0) {
            if (depth == 0 || (haveFunction && depth - 1 == bestDepth))
                break;
            --depth;
            if (depth <= codeDepth)
                codeDepth = NoCode;
            p = q;
            continue;
        }
        // One test for a code not decoded, an entry not plain and one not
        // whole at hand.
        const AbbrevTable::Decl* d = abbrevs.Slot(code);
        if (!d || static_cast<std::size_t>(end - q) < d->plainNeed)
            break;
        const std::uint8_t* rest = q + d->before;
        if (d->variable != Step::Pass && !PassVariable(d->variable, rest, end, d->after))
            break;
        if (d->children) {
            if (depth + 1 > MaxDepth)
                break;
            if (codeDepth == NoCode && d->tag == TagSubprogram)
                codeDepth = depth;
            ++depth;
        }
        p = rest + d->after;
    }
    return static_cast<std::size_t>(p - begin);
}

} // namespace

UnitScan ScanUnit(Sections& s, Unit& u, AbbrevTable& abbrevs, std::uint64_t pc,
                  Pass pass) noexcept {
    UnitScan r;
    const bool quick = pass != Pass::Whole;
    ByteCursor c(s.info, u.dieStart, u.end);
    Die d;
    // The unit entry is read before the index of abbreviations is built,
    // so a unit left here costs no more than its first entry.
    auto scan = [&abbrevs](std::uint64_t code, ByteCursor& decl) {
        return abbrevs.Scan(code, decl);
    };
    if (ReadDie(c, scan, u.ctx, d) != DieStatus::Ok)
        return r;
    TakeBases(u, d);
    AttrAddress(s, u, d.lowPc, u.lowPc);
    if (d.stmtList.kind == Attr::Kind::SecOffset || d.stmtList.kind == Attr::Kind::Const) {
        r.haveStmtList = true;
        r.stmtList = d.stmtList.value;
    }
    if ((d.tag == TagCompileUnit || d.tag == TagPartialUnit) &&
        DieCovers(s, u, u.lowPc, d, pc, r.unitPart) == Coverage::Outside) {
        r.outside = true;
        return r;
    }
    if (!d.children)
        return r;
    abbrevs.Index(); // for PassPlain
    unsigned depth = 0;
    unsigned bestDepth = 0;
    unsigned codeDepth = NoCode; // depth of the outermost subprogram we are in
    WalkEntry e;
    ByteCursor addrs(s.addr);
    Span held;
    while (!c.AtEnd()) {
        if (pass == Pass::TopLevel && depth == 0) {
            // Most entries of a unit lie here: passed over straight from
            // the bytes, the rest read below one at a time.
            std::size_t avail = 0;
            const std::uint8_t* p = c.Peek(MaxRawEntry, avail);
            if (p) {
                const std::uint64_t next = PassTopLevel(p, p + avail, c.Pos(), u, abbrevs, pc,
                                                        r.jumpedNamespace, r.jumped);
                if (next != c.Pos()) {
                    c.Seek(next);
                    continue;
                }
            }
        }
        // Most entries inside namespaces and classes, where nothing links
        // past them, count only by their place.
        std::size_t avail = 0;
        const std::uint8_t* p = c.Peek(MaxRawEntry, avail);
        if (p) {
            if (const std::size_t used =
                    PassPlain(p, p + avail, abbrevs, depth, codeDepth, r.haveFunction, bestDepth)) {
                c.Skip(used);
                continue;
            }
        }
        std::uint64_t at = c.Pos();
        DieStatus st = ReadWalkEntry(c, p, avail, abbrevs, u.ctx, e);
        if (st == DieStatus::Stop)
            break;
        if (st == DieStatus::Null) {
            if (depth == 0)
                break;
            --depth;
            // The function found has been read to its end: nothing after
            // it can lie inside it.
            if (r.haveFunction && depth == bestDepth)
                break;
            if (depth <= codeDepth)
                codeDepth = NoCode;
            continue;
        }
        const bool ranged = e.tag == TagSubprogram || e.tag == TagLexicalBlock;
        Coverage cover = Coverage::NoRange;
        if (e.tag == TagSubprogram || (quick && ranged && e.children && codeDepth != NoCode)) {
            const Attr low = e.Get(SlotLowPc);
            const Attr high = e.Get(SlotHighPc);
            // The compilers' usual pairs, without a call: clang's gives the
            // start as an index into .debug_addr, read through one cursor
            // that follows the unit's functions along.
            std::uint64_t lo = 0;
            if (low.kind == Attr::Kind::Address && high.kind == Attr::Kind::Const)
                cover = HoldsFor(low.value, high.value, pc) ? Coverage::Holds : Coverage::Outside;
            else if (low.kind == Attr::Kind::AddrIndex && high.kind == Attr::Kind::Const &&
                     e.kinds[SlotRanges] == Attr::Kind::None)
                cover = !IndexedAddress(addrs, u, low.value, lo) ? Coverage::NoRange
                        : HoldsFor(lo, high.value, pc)           ? Coverage::Holds
                                                                 : Coverage::Outside;
            else
                cover = Covers(s, u, u.lowPc, low, high, e.Get(SlotRanges), pc, held);
        }
        if (e.tag == TagSubprogram && cover == Coverage::Holds &&
            (!r.haveFunction || depth > bestDepth)) {
            r.haveFunction = true;
            r.functionDie = at;
            bestDepth = depth;
            if (!e.children)
                break;
        }
        if (!e.children)
            continue;
        bool jump = codeDepth == NoCode && e.tag != TagSubprogram
                        ? pass == Pass::TopLevel || !MayHoldCode(e.tag)
                        : quick && ranged && cover != Coverage::Holds;
        // Only forward: a link backwards or outside the unit is damage,
        // and the children are read one by one instead.
        const Attr sibling = e.Get(SlotSibling);
        if (jump && sibling.kind == Attr::Kind::UnitRef && sibling.value > c.Pos() - u.start &&
            sibling.value <= u.end - u.start) {
            c.Seek(u.start + sibling.value);
            r.jumpedNamespace = r.jumpedNamespace || (pass == Pass::TopLevel && MayHoldCode(e.tag));
            r.jumped = true;
            continue;
        }
        if (codeDepth == NoCode && e.tag == TagSubprogram)
            codeDepth = depth;
        if (++depth > MaxDepth)
            break;
    }
    return r;
}

} // namespace rtl::dwarf
