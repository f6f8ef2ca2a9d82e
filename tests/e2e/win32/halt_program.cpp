// Ends through Halt with the exit code given as its first argument.
#include "driver/exit.hpp"
#include "driver/units.hpp"

#include <cstdlib>

namespace app {

[[noreturn]] void main() {
    rtl::InitializeUnits();
    rtl::Halt(static_cast<std::int32_t>(std::strtoll(__argc > 1 ? __argv[1] : "0", nullptr, 0)));
}

} // namespace app
