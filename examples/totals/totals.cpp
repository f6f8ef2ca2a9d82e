// Running totals: every whole number of numbers.txt, one per line, goes to
// totals.txt with the sum so far beside it. The sum starts from the number
// in start.txt; when start.txt cannot be read, the reason goes to standard
// output and the sum starts from 0. Any other failed operation ends the run
// with the report that names its statement.
#include <copyrecords/base/ioresult.hpp>
#include <copyrecords/driver/program.hpp>
#include <copyrecords/errors/except.hpp>
#include <copyrecords/errors/exceptions.hpp>
#include <copyrecords/textfile/stdio.hpp>
#include <copyrecords/textfile/textio.hpp>
#include <copyrecords/textfile/textrec.hpp>

#include <cstdint>

using namespace rtl;

namespace app {
TextRec Start;
TextRec Numbers;
TextRec Totals;
std::int32_t X;
std::int32_t Sum; // wraps around past 2147483647, by unsigned arithmetic

// Each call shares its line with its check, the line that a report names.
// clang-format off

// A failed check raises EInOutError; this block handles it for start.txt.
void ReadStart() {
    TryExcept(
        &EInOutError::ClassInfo,
        [] {
            Reset(Start); IOCheck();
            ReadInteger(Start, Sum); IOCheck();
            Close(Start); IOCheck();
        },
        [](TObject* error) {
            WriteString(0, Output, "start.txt: "); IOCheck();
            WriteLongString(0, Output, static_cast<Exception*>(error)->Message); IOCheck();
            WritelnEnd(Output); IOCheck();
            Sum = 0;
        });
}

[[noreturn]] void main() {
    InitializeUnits();
    Assign(Start, "start.txt");
    Assign(Numbers, "numbers.txt");
    Assign(Totals, "totals.txt");
    ReadStart();

    Reset(Numbers); IOCheck();
    Rewrite(Totals); IOCheck();
    for (;;) {
        bool end = Eof(Numbers); IOCheck(); if (end) break;
        ReadInteger(Numbers, X); IOCheck(); ReadlnEnd(Numbers); IOCheck();
        Sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(Sum) + static_cast<std::uint32_t>(X));
        WriteInteger(8, Totals, X); IOCheck(); WriteInteger(12, Totals, Sum); IOCheck(); WritelnEnd(Totals); IOCheck();
    }
    Close(Totals); IOCheck(); Close(Numbers); IOCheck();
    DoExit();
}
// clang-format on
} // namespace app
