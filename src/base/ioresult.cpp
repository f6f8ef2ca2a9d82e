#include "base/ioresult.hpp"

namespace rtl {

// The data of every layer lives here, at the bottom: what runs upward from
// base and textfile is calls alone.
constinit thread_local std::uint16_t InOutRes = 0;
TErrorProc ErrorProc = nullptr;
std::uint16_t ErrorCode = 0;
CodePointer ErrorAddr = nullptr;
FramePointer ErrorBase = nullptr;

} // namespace rtl
