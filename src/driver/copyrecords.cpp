// Copies every number of subor1.txt, one per line, to subor2.txt, then
// appends "Pocet zaznamov: " and the count. The statements stand on fixed
// lines, which the failure report names. The input is closed last: between
// the two openings of the output it is what keeps a second instance from
// running whole in the gap.
#include "driver/copyrecords.hpp"

using namespace rtl;

namespace app {
TextRec F;
TextRec G;
std::int32_t X;
std::int32_t Pocet; // counts past 2147483647 wrap around, by unsigned arithmetic
// clang-format off
// The braces share their statements' lines: no code gets a line of its own.
[[noreturn]] void main() { InitializeUnits();
    Assign(F, "subor1.txt");
    Assign(G, "subor2.txt");

    Reset(F); IOCheck();
    Rewrite(G); IOCheck();
    goto EndTest; for (;;) {

        ReadInteger(F, X); IOCheck(); ReadlnEnd(F); IOCheck();
        WriteInteger(0, G, X); IOCheck(); WritelnEnd(G); IOCheck();
        Pocet = static_cast<std::int32_t>(static_cast<std::uint32_t>(Pocet) + 1u); EndTest: bool e = Eof(F); IOCheck(); if (e) break; }

    // F stays open, and so held, until the summary is written: see below.
    Close(G); IOCheck();
    Append(G); IOCheck();
    WriteString(0, G, "Pocet zaznamov: "); IOCheck(); WriteInteger(0, G, Pocet); IOCheck(); WritelnEnd(G); IOCheck();
    Close(G); IOCheck(); Close(F); IOCheck();
    DoExit();
}
// clang-format on
} // namespace app
