// The abbreviation tables of units and the steps by which a search reads
// entries of each.
#include "errors/lineinfo/dwarf/decoder.hpp"

namespace rtl::dwarf {
namespace {

// The attributes that a lookup uses (the fields of Die).
bool Kept(std::uint64_t attr) noexcept {
    switch (attr) {
    case AtSibling:
    case AtName:
    case AtLinkageName:
    case AtMipsLinkageName:
    case AtLowPc:
    case AtHighPc:
    case AtRanges:
    case AtSpecification:
    case AtAbstractOrigin:
    case AtStmtList:
    case AtAddrBase:
    case AtStrOffsetsBase:
    case AtRnglistsBase:
        return true;
    default:
        return false;
    }
}

// The slot of an attribute that a search reads of an entry, or -1: the
// range where it is a function's or a block's, the sibling link where the
// entry has children.
int WalkSlotOf(std::uint64_t attr, bool ranged, bool children) noexcept {
    // The same attribute can be kept in one entry and merely passed over in another: a low_pc on a
    // label gives -1.
    switch (attr) {
    case AtLowPc:
        return ranged ? SlotLowPc : -1;
    case AtHighPc:
        return ranged ? SlotHighPc : -1;
    case AtRanges:
        return ranged ? SlotRanges : -1;
    case AtSibling:
        return children ? SlotSibling : -1;
    default:
        return -1;
    }
}

} // namespace

const AbbrevTable::Decl* AbbrevTable::DecodedFirst(std::uint64_t code) noexcept {
    if (code >= IndexSize)
        return nullptr;
    if (!indexed_)
        BuildIndex();
    // Decoded when first asked for: a search meets only some of them.
    if (state_[code] == Unknown) {
        // Set before the attempt: Decode changes it to Ready only after reading the whole
        // attribute list, so a missing or damaged declaration is not tried again until the index
        // is rebuilt.
        state_[code] = Undecodable;
        if (index_[code] != 0)
            DecodeAt(code, index_[code] - 1);
    }
    return state_[code] == Ready ? &decls_[code] : nullptr;
}

void AbbrevTable::Index() noexcept {
    if (!indexed_)
        BuildIndex();
}

// On success decl stands just after the code, at the tag, whether the index or the scan found it.
bool AbbrevTable::Find(std::uint64_t code, ByteCursor& decl) noexcept {
    if (code < IndexSize) {
        if (!indexed_)
            BuildIndex();
        if (index_[code] == 0)
            return false;
        decl = ByteCursor(*abbrev_);
        decl.Seek(index_[code] - 1);
        return true;
    }
    return Scan(code, decl);
}

bool AbbrevTable::Scan(std::uint64_t code, ByteCursor& decl) const noexcept {
    decl = ByteCursor(*abbrev_);
    decl.Seek(begin_);
    std::size_t avail = 0;
    decl.Peek(AbbrevHand, avail); // a unit's table in one read of the file
    return ScanFrom(decl, code);
}

inline void AbbrevTable::BuildIndex() noexcept {
    // Set first, so that a table that breaks off is not indexed again at each request;
    // declarations before the break stay usable.
    indexed_ = true;
    // Only the codes of the last unit need clearing.
    for (std::size_t i = 0; i < used_; ++i) {
        index_[i] = 0;
        state_[i] = Unknown;
        // Decode writes plainNeed only on success, so an old unit's value would otherwise remain
        // for a code that no longer decodes.
        decls_[i].plainNeed = NotPlain;
    }
    // The pools of attributes and steps start over, so a Decl obtained earlier must not be used
    // after this.
    used_ = 0;
    usedAttrForms_ = 0;
    usedSteps_ = 0;
    ByteCursor c(*abbrev_);
    c.Seek(begin_);
    std::size_t avail = 0;
    c.Peek(AbbrevHand, avail); // a unit's table in one read of the file
    IndexFrom(c);
}

template <class Reader> inline bool AbbrevTable::ScanFrom(Reader& c, std::uint64_t code) noexcept {
    while (!c.Failed()) {
        std::uint64_t at = c.Uleb();
        if (at == 0 || c.Failed())
            return false;
        if (at == code)
            return true;
        SkipDeclaration(c);
    }
    return false;
}

template <class Reader> inline bool AbbrevTable::IndexFrom(Reader& c) noexcept {
    while (!c.Failed()) {
        std::uint64_t code = c.Uleb();
        if (c.Failed())
            break;
        if (code == 0)
            return true;
        // The first declaration of a code wins, as in ScanFrom. The position is stored plus 1, so
        // that 0 can mean undeclared, and 0xfffffffe is the last one whose successor fits 32 bits.
        bool fresh = code < IndexSize && index_[code] == 0 && c.Pos() < 0xffffffffu;
        if (fresh) {
            index_[code] = static_cast<std::uint32_t>(c.Pos() + 1);
            used_ = std::max(used_, static_cast<std::size_t>(code + 1));
        }
        SkipDeclaration(c);
    }
    return false;
}

inline void AbbrevTable::DecodeAt(std::uint64_t code, std::uint64_t pos) noexcept {
    ByteCursor c(*abbrev_);
    c.Seek(pos);
    std::size_t avail = 0;
    c.Peek(MaxRawEntry, avail);
    Decode(code, c);
}

// Expects the reader just after the code. The attributes go to the end of a pool shared by the
// declarations, where d.first and d.count mark this one's part.
template <class Reader> inline void AbbrevTable::Decode(std::uint64_t code, Reader& c) noexcept {
    Decl& d = decls_[code];
    d.tag = c.Uleb();
    d.children = c.U8() != 0;
    d.first = usedAttrForms_;
    d.count = 0;
    while (!c.Failed()) {
        std::uint64_t attr = c.Uleb();
        std::uint64_t form = c.Uleb();
        if (attr == 0 && form == 0)
            break;
        std::int64_t implicitConst = form == FormImplicitConst ? c.Sleb() : 0;
        // AttrForm has 16 bits each for attribute and form and 32 for the constant; a value that
        // would be cut off ends the decoding, as does a full pool.
        if (attr > 0xffff || form > 0xffff || implicitConst != std::int32_t(implicitConst) ||
            usedAttrForms_ == AttrFormCount)
            return; // left to the reading of the section itself
        int size = FixedFormSize(form, ctx_);
        attrForms_[usedAttrForms_++] = {
            static_cast<std::uint16_t>(attr), static_cast<std::uint16_t>(form),
            static_cast<std::int32_t>(implicitConst),
            static_cast<std::int8_t>(size >= 0 && size < 127 ? size : -1), Kept(attr)};
        ++d.count;
    }
    // A failed reader gives 0 for both attribute and form and leaves the loop like a proper end;
    // this test tells the two apart.
    if (c.Failed())
        return;
    // Ready comes before the steps, so a declaration that MakeSteps or MakeShape turns down still
    // offers its attribute list.
    state_[code] = Ready;
    d.walkable = MakeSteps(d);
    d.shaped = d.walkable && MakeShape(d);
    d.topPass = d.shaped ? TopPassOf(d) : Decl::TopPass::Read;
    // A plain entry has no range or sibling link to keep. plainNeed counts its fixed bytes alone,
    // not those of a variable attribute.
    const bool plain = d.shaped && d.tag != TagLexicalBlock &&
                       (!d.children || d.kinds[SlotSibling] == Attr::Kind::None) &&
                       (d.tag != TagSubprogram || (d.kinds[SlotLowPc] == Attr::Kind::None &&
                                                   d.kinds[SlotHighPc] == Attr::Kind::None &&
                                                   d.kinds[SlotRanges] == Attr::Kind::None));
    d.plainNeed = plain ? d.fixedSize : NotPlain;
}

// Joins neighbouring fixed attributes that nobody keeps into one step. A childless function with a
// 4-byte name, two 1-byte fields, an 8-byte low_pc and a 4-byte high_pc gets steps of 6, 8 and 4
// bytes. False when the step pool is full.
inline bool AbbrevTable::MakeSteps(Decl& d) noexcept {
    d.firstStep = usedSteps_;
    d.stepCount = 0;
    const bool ranged = d.tag == TagSubprogram || d.tag == TagLexicalBlock;
    for (unsigned i = 0; i < d.count; ++i) {
        const AttrForm& a = attrForms_[d.first + i];
        int slot = WalkSlotOf(a.attr, ranged, d.children);
        if (slot < 0 && a.size == 0)
            continue; // flags and implicit constants: no bytes to pass
        // Without the stepCount test, the first attribute could be added to the last step of
        // another declaration.
        if (slot < 0 && a.size > 0 && d.stepCount != 0 &&
            steps_[usedSteps_ - 1].kind == Step::Pass) {
            steps_[usedSteps_ - 1].value += a.size;
            continue;
        }
        if (usedSteps_ == StepCount)
            return false;
        Step& st = steps_[usedSteps_++];
        ++d.stepCount;
        st = {Step::PassForm,   static_cast<std::uint8_t>(slot < 0 ? 0 : slot),
              Attr::Kind::None, a.form,
              a.implicitConst,  0};
        if (slot >= 0) {
            Attr::Kind kind = FixedFormKind(a.form);
            st.kind = kind != Attr::Kind::None && a.size > 0 ? Step::KeepFixed : Step::Keep;
            st.attrKind = kind;
            if (st.kind == Step::KeepFixed)
                st.value = a.size;
        } else if (a.size >= 0) {
            st.kind = Step::Pass;
            st.value = a.size;
        } else {
            st.kind = VariableFormStep(a.form);
        }
    }
    // Runs backwards so that fixedAfter sums the fixed bytes of the later steps: 12, 4 and 0 for
    // steps of 6, 8 and 4, with fixedSize ending at 18.
    d.fixedSize = 0;
    for (unsigned i = d.stepCount; i-- > 0;) {
        Step& st = steps_[d.firstStep + i];
        st.fixedAfter = d.fixedSize;
        if (st.kind == Step::Pass || st.kind == Step::KeepFixed)
            d.fixedSize += static_cast<std::uint32_t>(st.value);
    }
    return true;
}

// Succeeds when fixed bytes surround at most one variable attribute, so that each kept value has a
// known offset from the entry's first attribute or from the end of the variable one. Steps of 6, 8
// and 4 put the kept values at 6 and 14.
inline bool AbbrevTable::MakeShape(Decl& d) const noexcept {
    d.variable = Step::Pass;
    d.before = d.after = 0;
    d.placeCount = 0;
    for (Attr::Kind& k : d.kinds)
        k = Attr::Kind::None;
    for (std::int8_t& i : d.placeOf)
        i = -1;
    for (unsigned i = 0; i < d.stepCount; ++i) {
        const Step& st = steps_[d.firstStep + i];
        const bool afterVariable = d.variable != Step::Pass;
        std::uint16_t& part = afterVariable ? d.after : d.before;
        switch (st.kind) {
        case Step::Pass:
        case Step::KeepFixed:
            if (st.kind == Step::KeepFixed && st.value > 8)
                return false;
            if (st.kind == Step::KeepFixed) {
                if (d.kinds[st.slot] != Attr::Kind::None)
                    return false; // the same attribute twice
                d.kinds[st.slot] = st.attrKind;
                d.placeOf[st.slot] = static_cast<std::int8_t>(d.placeCount);
                // The mask cuts an 8-byte read down to the value, 0xffffffff for 4 bytes. Size 8
                // is handled apart because shifting by 64 is undefined.
                d.places[d.placeCount++] = {
                    st.slot, afterVariable, part,
                    st.value == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * st.value)) - 1};
            }
            if (part + st.value > 0xffff)
                return false;
            part = static_cast<std::uint16_t>(part + st.value);
            break;
        case Step::PassBlock:
        case Step::PassLeb:
        case Step::PassString:
            // After a second variable attribute, offsets would depend on two lengths.
            if (afterVariable)
                return false;
            d.variable = st.kind;
            break;
        default:
            return false;
        }
    }
    return true;
}

inline AbbrevTable::Decl::TopPass AbbrevTable::TopPassOf(Decl& d) noexcept {
    using T = Decl::TopPass;
    // Each value is read as 8 bytes, a LEB128 as up to 10.
    d.need = d.fixedSize + 8 + (d.variable == Step::Pass ? 0 : 10);
    const bool ranged = d.kinds[SlotLowPc] != Attr::Kind::None ||
                        d.kinds[SlotHighPc] != Attr::Kind::None ||
                        d.kinds[SlotRanges] != Attr::Kind::None;
    const bool linked = d.kinds[SlotSibling] == Attr::Kind::UnitRef;
    // Without a link within the unit, the next sibling is found only by reading through the
    // children.
    if (d.children && !linked)
        return T::Read;
    // Function needs a start address and a constant high_pc; a range list, an end address or a
    // missing half goes to Read.
    if (d.tag == TagSubprogram && ranged)
        return d.kinds[SlotLowPc] == Attr::Kind::Address &&
                       d.kinds[SlotHighPc] == Attr::Kind::Const &&
                       d.kinds[SlotRanges] == Attr::Kind::None
                   ? T::Function
                   : T::Read;
    return d.children ? T::Sibling : T::Size;
}

// Must consume exactly what Decode does. An implicit constant lies in the declaration itself,
// after its form; left unread, it would be taken for the next attribute.
template <class Reader> inline void AbbrevTable::SkipDeclaration(Reader& c) noexcept {
    c.Uleb(); // tag
    c.U8();   // children
    while (!c.Failed()) {
        std::uint64_t attr = c.Uleb();
        std::uint64_t form = c.Uleb();
        if (attr == 0 && form == 0)
            break;
        if (form == FormImplicitConst)
            c.Sleb();
    }
}

} // namespace rtl::dwarf
