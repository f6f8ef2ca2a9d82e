#pragma once
// Runs one of the small test programs in a scratch directory, with its
// standard output on a chosen kind of handle, and watches what reaches it.

#include "support/files.hpp"
#include "support/process.hpp"

#include <functional>
#include <string>

namespace testprog {

enum class Output {
    Pipe,
    File,
    Terminal, // a pseudo-terminal in raw mode
    Closed,
    BrokenPipe, // a pipe whose reader has gone
    Full,       // /dev/full
};

const char* Name(Output kind);

class Session {
  public:
    // With handshake, the program's standard input and descriptor 3 are the
    // two ends of the handshake of program_support.hpp.
    Session(const std::string& program, const std::string& dir, Output kind, bool handshake = false,
            std::function<void()> inChild = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Waits until the program stands at its next handshake; false when it
    // ended instead.
    bool WaitReady();
    // Lets the program go on from the handshake.
    void Release();
    // Everything that has reached standard output so far. On a terminal the
    // harness sends a marker through the terminal's echo, which arrives
    // behind every byte the program had written before.
    std::string Arrived();
    // Waits for the end; out holds everything that reached standard output.
    support::RunResult Finish();

  private:
    void ReadTerminalUntil(const std::string& end);

    Output kind_;
    std::string outPath_;
    support::Running running_;
    int master_ = -1;
    int ready_ = -1;
    int go_ = -1;
    std::string arrived_;
    bool finished_ = false;
};

support::RunResult RunProgram(const std::string& program, const std::string& dir,
                              Output kind = Output::Pipe, std::function<void()> inChild = {});

} // namespace testprog
