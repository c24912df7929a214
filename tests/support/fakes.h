#pragma once
// Scriptable stand-ins for the platform, for driving the core deterministically.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"
#include "shell/controls.h"

namespace tavrel::testing {

class FakeClock final : public Clock {
public:
    LocalDateTime time{2022, 5, 26, 14, 3, 22};
    LocalDateTime now() const override { return time; }
    // Moved by the test, or read from a source that moves (a bench's own clock).
    std::uint64_t monotonicUs = 0;
    std::function<std::uint64_t()> monotonicSource;
    std::uint64_t monotonicMicroseconds() const override { return monotonicSource ? monotonicSource() : monotonicUs; }
};

struct PromptRecord {
    std::string kind;  // "info", "error", "okAbort", "yesAbort"
    std::string text;
};

class FakePrompts final : public Prompts {
public:
    std::vector<PromptRecord> shown;
    std::deque<PromptAnswer> answers;  // for okAbort / yesAbort; Ok/Yes when empty
    std::deque<std::optional<FileChoice>> fileChoices;
    // Runs while a box is "open", as the event loop of a real box would.
    std::function<void()> whileAsking;

    void info(const std::string& text) override { tell("info", text); }
    void error(const std::string& text) override { tell("error", text); }
    PromptAnswer okAbort(const std::string& text) override { return answer("okAbort", text, PromptAnswer::Ok); }
    PromptAnswer yesAbort(const std::string& text) override { return answer("yesAbort", text, PromptAnswer::Yes); }
    PromptAnswer okCancel(const std::string& text) override { return answer("okCancel", text, PromptAnswer::Ok); }
    std::optional<FileChoice> openFile(const FileDialogSpec&) override { return nextFile(); }
    std::optional<FileChoice> saveFile(const FileDialogSpec&) override { return nextFile(); }

private:
    void tell(const char* kind, const std::string& text) {
        shown.push_back({kind, text});
        if (whileAsking) whileAsking();
    }
    PromptAnswer answer(const char* kind, const std::string& text, PromptAnswer fallback) {
        shown.push_back({kind, text});
        if (whileAsking) whileAsking();
        if (answers.empty()) return fallback;
        const PromptAnswer next = answers.front();
        answers.pop_front();
        return next;
    }
    std::optional<FileChoice> nextFile() {
        if (fileChoices.empty()) return std::nullopt;
        auto next = fileChoices.front();
        fileChoices.pop_front();
        return next;
    }
};

// Deterministic but varied, so two draws of a record differ as real ones do.
class FakeRandom final : public Random {
public:
    std::uint32_t state = 12345;
    std::uint8_t nextByte() override {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    }
};

class FakeBeep final : public Beep {
public:
    int count = 0;
    void beep() override { ++count; }
};

class FakePortLister final : public PortLister {
public:
    std::vector<std::string> ports;
    std::vector<std::string> listPorts() override { return ports; }
};

class FakeSerialPort final : public SerialPort {
public:
    std::string openedName;
    bool opened = false;
    bool failOpen = false;
    std::vector<std::uint8_t> written;
    SerialPortListener* listener = nullptr;

    bool open(const std::string& portName) override {
        if (failOpen) return false;
        openedName = portName;
        opened = true;
        return true;
    }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
    // A failed write reports its error at once, as the Qt port does when it hands the
    // bytes to the driver inside write().
    bool failWrites = false;
    static constexpr int kWriteError = 7;

    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (!opened || count == 0) return false;
        if (failWrites) {
            if (listener) listener->onPortError(kWriteError);
            return false;
        }
        written.insert(written.end(), bytes, bytes + count);
        return true;
    }
    std::string lastError() const override {
        return failOpen ? "Permission denied" : failWrites ? "Input/output error" : "";
    }
    void setListener(SerialPortListener* l) override { listener = l; }
    bool wireTimed = false;  // stands for a real line, whose replies take their wire time
    bool timedByWire() const override { return wireTimed; }
};

// Runs a script in place of the operator while a form is "shown"; with no script the
// dialog is closed by its close box.
class FakeDialogs final : public ModalDialogs {
public:
    std::vector<std::string> shown;  // names of the forms, in order
    std::deque<std::function<void(Form&)>> scripts;

    void showModal(Form& form) override {
        shown.push_back(form.name());
        form.resetModalResult();
        if (!scripts.empty()) {
            auto script = std::move(scripts.front());
            scripts.pop_front();
            script(form);
        }
        if (form.modalResult() == ModalResult::None) form.closeModal(ModalResult::Cancel);
    }
};

// One bundle of fakes that makes a Platform.
struct FakePlatform {
    FakeClock clock;
    FakePrompts prompts;
    FakeRandom random;
    FakeBeep beep;
    FakePortLister portLister;
    FakeDialogs dialogs;
    FakeSerialPort ports[kChannelCount];
    Platform platform{clock, prompts, random, beep, portLister, dialogs,
                      {&ports[0], &ports[1], &ports[2], &ports[3],
                       &ports[4], &ports[5], &ports[6], &ports[7]}};
};

}  // namespace tavrel::testing
