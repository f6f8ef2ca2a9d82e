#pragma once
// The five standard text files of the process.

#include "../textfile/textrec.hpp"

namespace rtl {

extern thread_local TextRec Input;
extern thread_local TextRec Output;
extern thread_local TextRec ErrOutput;
extern thread_local TextRec StdOut;
extern thread_local TextRec StdErr;

// No platform open and no look at InOutRes; an invalid mode is run-time
// error 102.
void OpenStdIO(TextRec& t, std::int32_t mode, THandle handle);

} // namespace rtl
