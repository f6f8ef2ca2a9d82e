#pragma once
// The fixture's probe: prints the return address of its call together with
// what a lookup of that address must give, one line per probe:
//   probe <label> <return address in hex> <function> <line> <source path>

[[gnu::noinline]] void Probe(const char* label, const char* function, int line, const char* file);
// The same, then ends the process.
[[noreturn, gnu::noinline]] void ProbeAndExit(const char* label, const char* function, int line,
                                              const char* file);
