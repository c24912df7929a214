#include "main_window.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include "form_binder.h"
#include "message_panel_view.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "ui_main_window.h"

namespace tavrel::gui {

namespace {
constexpr int kClientWidth = 846;
constexpr int kClientHeight = 571;
}  // namespace

TTavrelMGxPrg::TTavrelMGxPrg(App& app, StartupContext startup, QWidget* parent)
    : QMainWindow(parent), app_(app), startup_(std::move(startup)), ui_(std::make_unique<Ui::TTavrelMGxPrg>()) {
    ui_->setupUi(this);
    BuildPopupMenus();
    binder_ = new FormBinder(app_.main, this);
    panelView_ = std::make_unique<MessagePanelView>(app_.panel, *ui_->InfoMemo);
    app_.main.onCloseRequested = [this] { close(); };
    connect(ui_->CopytoCli1, &QAction::triggered, this, &TTavrelMGxPrg::CopytoCli1Click);
    // Keys reach the window before the focused control (Space and Enter start a run).
    ui_->PanelBtns->setFocusPolicy(Qt::StrongFocus);
    qApp->installEventFilter(this);

    // Fixed size: the client area below the menu bar, status bar included.
    const int menuHeight = menuBar()->sizeHint().height();
    ui_->ClientArea->setFixedSize(kClientWidth, kClientHeight - statusBar()->sizeHint().height());
    setFixedSize(kClientWidth, kClientHeight + menuHeight);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    CentreOnScreen();
}

TTavrelMGxPrg::~TTavrelMGxPrg() {
    app_.main.onCloseRequested = nullptr;
}

void TTavrelMGxPrg::BuildPopupMenus() {
    auto* memoMenu = new QMenu(this);
    memoMenu->setObjectName("PopupMenu1");
    memoMenu->addAction(ui_->ClearInformation1);
    memoMenu->addAction(ui_->CopytoCli1);
    connect(ui_->InfoMemo, &QWidget::customContextMenuRequested, this,
            [this, memoMenu](const QPoint& at) { memoMenu->popup(ui_->InfoMemo->mapToGlobal(at)); });

    auto* nvmMenu = new QMenu(this);
    nvmMenu->setObjectName("PopupMenuNvm");
    nvmMenu->addAction(ui_->LoadFileOTP);
    nvmMenu->addAction(ui_->SaveBuffer1);
    connect(ui_->EEPDataView, &QWidget::customContextMenuRequested, this,
            [this, nvmMenu](const QPoint& at) { nvmMenu->popup(ui_->EEPDataView->viewport()->mapToGlobal(at)); });
}

// Centred on its screen, but never with its menu bar off the top or left edge.
void TTavrelMGxPrg::CentreOnScreen() {
    const QRect area = screen()->availableGeometry();
    QRect placed(QPoint(), size());
    placed.moveCenter(area.center());
    move(std::max(placed.left(), area.left()), std::max(placed.top(), area.top()));
}

// The selection is the widget's own; with nothing selected the clipboard stays as it is.
void TTavrelMGxPrg::CopytoCli1Click() {
    if (!ui_->InfoMemo->hasSelection()) return;
    QApplication::clipboard()->setText(ui_->InfoMemo->selectedText());
}

bool TTavrelMGxPrg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) ReactivateAfterModal(watched);
    if (event->type() == QEvent::KeyPress) OnKeyPress(watched, static_cast<QKeyEvent*>(event));
    else if (event->type() == QEvent::KeyRelease) OnKeyRelease(watched, static_cast<QKeyEvent*>(event));
    return false;  // the focused control still gets the key
}

namespace {

bool StartsRun(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

KeyFocus FocusKind(QWidget* widget) {
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
        qobject_cast<QComboBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget))
        return KeyFocus::TextField;
    if (qobject_cast<QAbstractButton*>(widget)) return KeyFocus::Button;
    return KeyFocus::Other;
}

}  // namespace

// A run starts when Space or Enter is let go, and only if it was also pressed in this
// window: a key that dismissed a box (and then travels on to this window) starts nothing.
void TTavrelMGxPrg::OnKeyPress(QObject* watched, QKeyEvent* key) {
    QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
    if (watched == first && first->window() != this) foreignKey_ = key;  // first delivered elsewhere
    if (key == foreignKey_ || watched != first || first->window() != this) return;
    if (key->isAutoRepeat() || !StartsRun(key->key())) return;
    armedKey_ = key->key();
    // Enter presses the focused push button, so the chip chooser "..." works by keyboard.
    if (key->key() != Qt::Key_Space && (qobject_cast<QPushButton*>(first) || qobject_cast<QToolButton*>(first)))
        static_cast<QAbstractButton*>(first)->animateClick();
}

void TTavrelMGxPrg::OnKeyRelease(QObject* watched, QKeyEvent* key) {
    foreignKey_ = nullptr;
    QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
    if (watched != first || key->isAutoRepeat()) return;
    // Let go in another window (a box that came up meanwhile): the key is spent there.
    if (first->window() != this) armedKey_ = 0;
    if (first->window() != this || key->key() != armedKey_) return;
    armedKey_ = 0;
    FormKeyPress(app_, key->key() == Qt::Key_Space ? ' ' : '\r', FocusKind(first));
}

// Without a window manager nobody gives the keyboard back when a modal box or dialog
// closes, and F5 would go nowhere; hand it to the modal window still open, or to this one.
void TTavrelMGxPrg::ReactivateAfterModal(QObject* hidden) {
    const auto* widget = qobject_cast<QWidget*>(hidden);
    if (!widget || !widget->isWindow() || !widget->isModal() || widget == this) return;
    QTimer::singleShot(0, this, [this] {
        QWidget* next = QApplication::activeModalWidget();
        if (!next && isVisible()) next = this;
        if (next && !next->isActiveWindow()) next->activateWindow();
    });
}

// Start-up runs once the window is on screen, so its boxes appear over a drawn window.
void TTavrelMGxPrg::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (startupQueued_) return;
    startupQueued_ = true;
    // The shortcuts act only in the active window. A window manager activates a new window;
    // a station that runs the program on a bare X server has none, so ask for it here.
    activateWindow();
    QTimer::singleShot(0, this, [this] {
        FormShow(app_, startup_);
        if (onStartupDone) onStartupDone();
        QCoreApplication::setApplicationName(QString::fromStdString(app_.applicationTitle));
        binder_->pushAll();
    });
}

void TTavrelMGxPrg::closeEvent(QCloseEvent* event) {
    if (FormClose(app_)) event->accept();
    else event->ignore();
}

}  // namespace tavrel::gui
