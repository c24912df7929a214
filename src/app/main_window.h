#pragma once
// The main window TTavrelMGxPrg: draws the core's window state and forwards events.

#include <QMainWindow>
#include <functional>
#include <memory>

class QKeyEvent;

#include "shell/startup.h"

namespace Ui {
class TTavrelMGxPrg;
}

namespace tavrel {
class App;
}

namespace tavrel::gui {

class FormBinder;
class MessagePanelView;

class TTavrelMGxPrg : public QMainWindow {
    Q_OBJECT
public:
    TTavrelMGxPrg(App& app, StartupContext startup, QWidget* parent = nullptr);
    ~TTavrelMGxPrg() override;

    FormBinder& binder() { return *binder_; }
    // Runs once the start-up sequence has read the settings and the start-up project.
    std::function<void()> onStartupDone;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildPopupMenus();
    void CentreOnScreen();
    void ReactivateAfterModal(QObject* hidden);
    void CopytoCli1Click();
    void OnKeyPress(QObject* watched, QKeyEvent* key);
    void OnKeyRelease(QObject* watched, QKeyEvent* key);

    App& app_;
    StartupContext startup_;
    std::unique_ptr<Ui::TTavrelMGxPrg> ui_;
    FormBinder* binder_ = nullptr;
    std::unique_ptr<MessagePanelView> panelView_;
    bool startupQueued_ = false;
    int armedKey_ = 0;                     // Space or Enter pressed in this window, not yet let go
    const QKeyEvent* foreignKey_ = nullptr;  // a press first delivered to another window
};

}  // namespace tavrel::gui
