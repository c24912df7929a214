#pragma once
// A desktop started over fake ports and prompts, with real modal dialogs that a test drives
// by objectName while they are open.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"
#include "fakes.h"
#include "message_memo.h"
#include "qt_modal_dialogs.h"

namespace tavrel::gui {

namespace fs = std::filesystem;

// A widget of a dialog by objectName; every one of them exists (see the main window test).
template <class T>
T& in(QDialog& dialog, const char* name) {
    T* found = dialog.findChild<T*>(name);
    if (!found) {
        ADD_FAILURE() << dialog.objectName().toStdString() << " has no " << name;
        std::abort();
    }
    return *found;
}

class DialogTest : public ::testing::Test {
protected:
    void TearDown() override {
        drivers.clear();
        desktop.reset();
        fs::remove_all(workDir);
    }

    void Start() {
        fs::create_directories(workDir);
        desktop = std::make_unique<Desktop>(platform, StartupContext{(workDir / "tavrel200").string(), {}, workDir.string()});
        mainWindow = desktop->windowWidget();
        window().show();
        for (int i = 0; i < 100 && !desktop->app().startupDone; ++i) QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_TRUE(desktop->app().startupDone);
    }

    // The click that opens a modal dialog returns only once it has closed, so the step that
    // works inside it is queued first and runs as soon as the dialog is on screen. A step
    // that leaves its dialog open fails the test and the dialog is rejected.
    void whenModal(std::function<void(QDialog&)> step) {
        auto& driver = *drivers.emplace_back(std::make_unique<QTimer>());
        driver.setInterval(0);
        QObject::connect(&driver, &QTimer::timeout, [&driver, step = std::move(step)] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            driver.stop();
            step(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << dialog->objectName().toStdString() << " was left open";
                dialog->reject();
            }
        });
        driver.start();
    }

    // Picks a part in the chip dialog; the family buttons are hidden, but they still switch
    // the list when clicked.
    void choosePart(const char* familyRadio, const QString& part) {
        whenModal([&](QDialog& dialog) {
            in<QRadioButton>(dialog, familyRadio).click();
            settle();
            auto& list = in<QListWidget>(dialog, "ListBoxCP");
            const auto items = list.findItems(part, Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            list.scrollToItem(items[0]);
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(items[0]).center());
            QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnOK"), Qt::LeftButton);
        });
        QTest::mouseClick(find<QToolButton>("DevButton"), Qt::LeftButton);
        settle();
    }

    // An erased data area: on a CPT part every option bit the editor shows is 1.
    void eraseDataArea() { std::fill_n(app().images.NvmImage.begin(), 256, 0xFF); }

    // Runs the redraws the core's changes queued.
    static void settle() { QApplication::processEvents(); }

    QWidget& window() { return *desktop->windowWidget(); }
    template <class T>
    T* find(const char* name) {
        return window().findChild<T*>(name);
    }
    QString memoText() { return find<MessageMemo>("InfoMemo")->toPlainText(); }
    App& app() { return desktop->app(); }

    testing::FakePlatform fakes;
    QWidget* mainWindow = nullptr;
    QtModalDialogs dialogs{mainWindow};
    Platform platform{fakes.clock, fakes.prompts, fakes.random, fakes.beep, fakes.portLister, dialogs,
                      {&fakes.ports[0], &fakes.ports[1], &fakes.ports[2], &fakes.ports[3],
                       &fakes.ports[4], &fakes.ports[5], &fakes.ports[6], &fakes.ports[7]}};
    fs::path workDir = fs::temp_directory_path() / ("tavrel-dialogs-" + std::to_string(::getpid()));
    std::unique_ptr<Desktop> desktop;
    std::vector<std::unique_ptr<QTimer>> drivers;
};

}  // namespace tavrel::gui
