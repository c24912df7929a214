#pragma once
// Qt implementations of the platform interfaces the desktop application needs.

#include <QFileDialog>
#include <random>

#include "platform.h"

class QWidget;

namespace tavrel::gui {

// The file dialog of the desktop for a core request: the filter's number comes back with the path.
std::optional<FileChoice> RunFileDialog(QWidget* parent, const FileDialogSpec& request, QFileDialog::AcceptMode mode);

class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget*& parent) : parent_(parent) {}
    void info(const std::string& text) override;
    void error(const std::string& text) override;
    PromptAnswer okAbort(const std::string& text) override;
    PromptAnswer yesAbort(const std::string& text) override;
    PromptAnswer okCancel(const std::string& text) override;
    std::optional<FileChoice> openFile(const FileDialogSpec& request) override;
    std::optional<FileChoice> saveFile(const FileDialogSpec& request) override;

private:
    QWidget*& parent_;  // the main window once it exists
};

class QtBeep final : public Beep {
public:
    void beep() override;
};

class DeviceRandom final : public Random {
public:
    std::uint8_t nextByte() override { return static_cast<std::uint8_t>(engine_()); }

private:
    std::mt19937 engine_{std::random_device{}()};
};

}  // namespace tavrel::gui
