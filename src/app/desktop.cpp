/*
 * Builds the desktop application from the core outwards and joins its parts with callbacks. The
 * core comes first because the records, the window and the station view all refer to it; the
 * records start only when the window reports that its start-up is done.
 */
#include "desktop.h"

#include "main_window.h"
#include "station_view.h"

namespace tavrel::gui {

Desktop::Desktop(Platform& platform, StartupContext startup, StationRecordFiles recordFiles, StationRowOrigin rowOrigin)
    : app_(std::make_unique<App>(platform)),
      records_(std::make_unique<StationRecords>(*app_, std::move(recordFiles), std::move(rowOrigin))) {
    window_ = std::make_unique<TTavrelMGxPrg>(*app_, std::move(startup));
    window_->onStartupDone = [this] { records_->Start(); };
    // The line database's worker tells the panel through the window's event loop.
    records_->postToEventLoop = [window = window_.get()](std::function<void()> call) {
        // Widgets may be used only from their own thread, so the call is queued to the window's
        // event loop instead of being run on the worker.
        QMetaObject::invokeMethod(window, std::move(call), Qt::QueuedConnection);
    };
    DialogForms& forms = app_->dialogs;
    QWidget* owner = window_.get();
    // The order the program entry creates them in.
    ofsAddr_ = MakeFormDialog(forms.TFormOfsAddr, owner);
    configSn_ = MakeFormDialog(forms.TConfigSNForm, owner);
    logCfg_ = MakeFormDialog(forms.TLogCfgForm, owner);
    optionBytes_ = MakeFormDialog(forms.TCfgCPTxOptForm, owner);
    about_ = MakeFormDialog(forms.TAboutForm, owner);
    station_ = std::make_unique<StationView>(*app_);
    app_->main.StationView1.onClick = [this] { ShowStation(); };
}

// The handler holds this object's address, so it is removed before the members are destroyed.
Desktop::~Desktop() { app_->main.StationView1.onClick = nullptr; }

void Desktop::ShowStation() {
    station_->refresh();
    station_->show();
    station_->raise();
}

QWidget* Desktop::windowWidget() { return window_.get(); }

}  // namespace tavrel::gui
