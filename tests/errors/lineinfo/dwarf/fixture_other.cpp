// A second compilation unit.
#include "fixture_probe.hpp"

namespace app {

[[gnu::noinline]] void Report() {
    Probe("other-unit", "Report", __LINE__, __FILE__);
    asm volatile("");
}

} // namespace app
