#pragma once
// The few services the core calls out through. The Qt front end, the CLI and the tests
// each provide their own; nothing here knows about widgets or event loops.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// ---- serial ports -------------------------------------------------------------------

// Events a port delivers, always on the thread that runs the core.
class SerialPortListener {
public:
    virtual ~SerialPortListener() = default;
    virtual void onPortData(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual void onPortError(int errorMask) = 0;
    virtual void onPortHangup() = 0;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Opens exclusively at the programmers' line settings (1,000,000 baud, 8N2, no flow
    // control). On failure returns false and leaves the reason in lastError().
    virtual bool open(const std::string& portName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Queues the bytes; false when the port is closed or count is 0.
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual std::string lastError() const = 0;
    virtual void setListener(SerialPortListener* listener) = 0;
    // Whether the bytes take the line's own time (1,000,000 baud) each way. A
    // pseudo-terminal or an in-process line carries them as fast as they are written, so
    // no reply on it can be held to the time its command and itself take on a wire.
    virtual bool timedByWire() const { return false; }
};

class PortLister {
public:
    virtual ~PortLister() = default;
    virtual std::vector<std::string> listPorts() = 0;
};

// ---- operator prompts ---------------------------------------------------------------

enum class PromptAnswer { Ok, Abort, Yes, Cancel };

struct FileFilter {
    std::string name;     // "Intel HEX Files(*.hex)"
    std::string pattern;  // "*.hex;*.HEX"
};

struct FileDialogSpec {
    std::string title;
    std::vector<FileFilter> filters;
    std::string defaultExtension;
    int filterIndex = 1;  // 1-based, as the file dialogs count
    std::string fileName;
};

struct FileChoice {
    std::string path;
    int filterIndex = 1;
};

// Modal questions. In the GUI each runs a nested event loop, so callers must stay correct
// when other channels' events arrive while the box is open.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void info(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    virtual PromptAnswer okAbort(const std::string& text) = 0;
    virtual PromptAnswer yesAbort(const std::string& text) = 0;
    // A warning that asks whether to go ahead: Ok or Cancel.
    virtual PromptAnswer okCancel(const std::string& text) = 0;
    virtual std::optional<FileChoice> openFile(const FileDialogSpec& request) = 0;
    virtual std::optional<FileChoice> saveFile(const FileDialogSpec& request) = 0;
};

// ---- modal dialogs ------------------------------------------------------------------

class Form;

// Shows a core form as a modal dialog and returns when it has closed; the form's
// modalResult tells how. In the GUI this runs a nested event loop.
class ModalDialogs {
public:
    virtual ~ModalDialogs() = default;
    virtual void showModal(Form& form) = 0;
};

// ---- time, randomness, sound --------------------------------------------------------

struct LocalDateTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

// The operator's date and time formats are data, so tests and other locales can set them.
struct DateTimeFormats {
    std::string shortDate = "yyyy/M/d";
    std::string longTime = "H:mm:ss";
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() const = 0;
    // A short blocking wait (a freshly opened port settling); fakes return at once.
    virtual void pause(int /*milliseconds*/) const {}
    // Microseconds from an arbitrary start that never goes back (the time of day may).
    virtual std::uint64_t monotonicMicroseconds() const = 0;
    DateTimeFormats formats;
    std::string shortDate() const;  // today in formats.shortDate
    std::string longTime() const;   // the time of day in formats.longTime
};

class Random {
public:
    virtual ~Random() = default;
    virtual std::uint8_t nextByte() = 0;
};

class Beep {
public:
    virtual ~Beep() = default;
    virtual void beep() = 0;
};

inline constexpr int kChannelCount = 8;

// Everything the core reaches outside itself, handed over once at start. The ports are
// the eight port components, one per channel.
struct Platform {
    Clock& clock;
    Prompts& prompts;
    Random& random;
    Beep& beep;
    PortLister& portLister;
    ModalDialogs& dialogs;
    SerialPort* ports[kChannelCount];
};

}  // namespace tavrel
