#pragma once
// The platform of the command-line runner: no windows, messages on standard error.

#include "platform.h"
#include "text/date_time_format.h"

namespace tavrel::cli {

class StderrPrompts final : public Prompts {
public:
    void info(const std::string& text) override;
    void error(const std::string& text) override;
    PromptAnswer okAbort(const std::string& text) override;
    PromptAnswer yesAbort(const std::string& text) override;
    // Answered by allowOutside: a file whose data partly lies outside the part is refused
    // unless the command line allows it.
    PromptAnswer okCancel(const std::string& text) override;
    std::optional<FileChoice> openFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<FileChoice> saveFile(const FileDialogSpec&) override { return std::nullopt; }
    bool keepGoing = false;  // how a reader error's OK/Abort question is answered
    bool allowOutside = false;
};

// Commands of the runner never open a dialog: one that tries shows nothing, and so is
// never confirmed (a dialog counts only when closed with OK).
class UnconfirmedDialogs final : public ModalDialogs {
public:
    void showModal(Form&) override {}
};

// Ports for the commands that talk to no programmer.
class UnavailablePort final : public SerialPort {
public:
    bool open(const std::string&) override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    bool write(const std::uint8_t*, std::size_t) override { return false; }
    std::string lastError() const override { return "no serial port in this command"; }
    void setListener(SerialPortListener*) override {}
};

class SilentBeep final : public Beep {
public:
    void beep() override {}
};

class CounterRandom final : public Random {
public:
    std::uint8_t nextByte() override;

private:
    std::uint32_t state_ = 0x2545F491;
};

class EmptyPortLister final : public PortLister {
public:
    std::vector<std::string> listPorts() override { return {}; }
};

struct HeadlessPlatform {
    SystemClock clock;
    StderrPrompts prompts;
    CounterRandom random;
    SilentBeep beep;
    EmptyPortLister portLister;
    UnconfirmedDialogs dialogs;
    UnavailablePort ports[kChannelCount];
    Platform platform{clock, prompts, random, beep, portLister, dialogs,
                      {&ports[0], &ports[1], &ports[2], &ports[3],
                       &ports[4], &ports[5], &ports[6], &ports[7]}};
};

}  // namespace tavrel::cli
