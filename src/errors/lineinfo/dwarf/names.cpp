// Function names: from a code entry through its links to the entry that
// holds the name.
#include "errors/lineinfo/dwarf/decoder.hpp"

namespace rtl::dwarf {
namespace {

// Resolves a reference attribute to a .debug_info offset inside a unit.
bool RefTarget(const Attr& a, const Unit& u, std::uint64_t& target) noexcept {
    if (a.kind == Attr::Kind::UnitRef) {
        if (a.value >= u.end - u.start)
            return false;
        target = u.start + a.value;
        return true;
    }
    if (a.kind == Attr::Kind::InfoRef) {
        target = a.value;
        return true;
    }
    return false;
}

// The bases of the unit that a reference leads into, from its first entry.
bool EnterUnit(Sections& s, std::uint64_t offset, Unit& u, AbbrevTable& abbrevs) noexcept {
    if (!UnitAt(s, offset, u))
        return false;
    abbrevs.Init(s.abbrev, u.abbrevOffset, u.ctx);
    ByteCursor c(s.info, u.dieStart, u.end);
    Die d;
    if (ReadDie(c, abbrevs, u.ctx, d) != DieStatus::Ok)
        return false;
    TakeBases(u, d);
    return true;
}

} // namespace

ShortString FunctionName(Sections& s, Unit u, AbbrevTable& unitAbbrevs,
                         std::uint64_t offset) noexcept {
    AbbrevTable& other = OtherAbbrevs;
    AbbrevTable* abbrevs = &unitAbbrevs;
    ShortString linkage;
    for (unsigned hop = 0; hop <= MaxHops; ++hop) {
        if (offset < u.dieStart || offset >= u.end) {
            if (!EnterUnit(s, offset, u, other))
                break;
            abbrevs = &other;
        }
        ByteCursor c(s.info, offset, u.end);
        Die d;
        if (ReadDie(c, *abbrevs, u.ctx, d) != DieStatus::Ok)
            break;
        if (d.name.kind != Attr::Kind::None)
            return AttrString(s, u, s.info, d.name);
        if (linkage.empty() && d.linkageName.kind != Attr::Kind::None)
            linkage = AttrString(s, u, s.info, d.linkageName);
        const Attr& link =
            d.abstractOrigin.kind != Attr::Kind::None ? d.abstractOrigin : d.declaration;
        if (!RefTarget(link, u, offset))
            break;
    }
    return linkage;
}

} // namespace rtl::dwarf
