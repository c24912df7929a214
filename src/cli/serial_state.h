#pragma once
// The next serial number of a line, kept in a file across runs: read when a run starts (or
// made from the project's start value), written anew and whole after every chip that took
// one, and locked for the whole run, so two runs on one station never hand out a number
// twice.

#include <cstdint>
#include <string>

namespace tavrel {
class App;
}

namespace tavrel::cli {

class SerialState {
public:
    SerialState() = default;
    SerialState(const SerialState&) = delete;
    SerialState& operator=(const SerialState&) = delete;
    ~SerialState();

    // Takes the file for this run and puts its number into the host's serial-number
    // tracking; false (with the reason on standard error) when it cannot.
    bool Open(App& app, const std::string& path);
    bool open() const { return lockFd_ >= 0; }
    // The next number to hand out, written whole (a temporary file renamed over it).
    bool Store(std::uint32_t next);
    const std::string& error() const { return error_; }

private:
    std::string path_;
    int lockFd_ = -1;
    std::string error_;
};

}  // namespace tavrel::cli
