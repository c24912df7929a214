#pragma once
// The next serial number of a line, kept in a file across runs: read when a run starts (or
// made from the project's start value), written anew and whole after every chip that took
// one, and locked while a run or a desktop uses it, so two of them on one station never
// hand out a number twice.

#include <cstdint>
#include <string>

namespace tavrel {

class App;

class SerialState {
public:
    SerialState() = default;
    SerialState(const SerialState&) = delete;
    SerialState& operator=(const SerialState&) = delete;
    ~SerialState();

    // Lock() and then Apply(), refused first when the project gives no serial numbers.
    bool Open(App& app, const std::string& path);
    // Takes the file's lock for as long as this object holds it; false (error() says why)
    // when another run holds it.
    bool Lock(const std::string& path);
    // Puts the file's number into the host's serial-number tracking, creating the file
    // from the project's start value when there is none yet.
    bool Apply(App& app);
    // Makes `next` the host's next number, on the panel too, advanced for each chip.
    static void Show(App& app, std::uint32_t next);
    void Release();
    bool open() const { return lockFd_ >= 0; }
    const std::string& path() const { return path_; }
    // The next number to hand out, written whole (a temporary file renamed over it).
    bool Store(std::uint32_t next);
    const std::string& error() const { return error_; }

private:
    bool Refuse(const std::string& why);

    std::string path_;
    int lockFd_ = -1;
    std::string error_;
};

}  // namespace tavrel
