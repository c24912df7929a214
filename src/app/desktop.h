#pragma once
// The desktop application put together: the core, the main window and the long-lived
// dialogs, over whatever platform it is given (the real one, or fakes in tests). The
// dialogs are children of the main window, where QtModalDialogs finds them.

#include <memory>

#include "form_dialog.h"
#include "shell/station_records.h"
#include "shell/app.h"
#include "shell/startup.h"

namespace tavrel::gui {

class TTavrelMGxPrg;
class StationView;

class Desktop {
public:
    Desktop(Platform& platform, StartupContext startup, StationRecordFiles recordFiles = {},
            StationRowOrigin rowOrigin = {});
    ~Desktop();

    App& app() { return *app_; }
    TTavrelMGxPrg& window() { return *window_; }
    QWidget* windowWidget();
    FormDialog& TFormOfsAddr() { return *ofsAddr_; }
    FormDialog& TConfigSNForm() { return *configSn_; }
    FormDialog& TLogCfgForm() { return *logCfg_; }
    FormDialog& TCfgCPTxOptForm() { return *optionBytes_; }
    FormDialog& TAboutForm() { return *about_; }
    StationView& station() { return *station_; }
    StationRecords& records() { return *records_; }
    // Opens the station view (menu "&View" / "&Station View", or --station-view at start).
    void ShowStation();

private:
    std::unique_ptr<App> app_;
    std::unique_ptr<TTavrelMGxPrg> window_;
    std::unique_ptr<FormDialog> ofsAddr_, configSn_, logCfg_, optionBytes_, about_;
    std::unique_ptr<StationView> station_;
    std::unique_ptr<StationRecords> records_;
};

}  // namespace tavrel::gui
