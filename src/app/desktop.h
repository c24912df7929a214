#pragma once
// The desktop application put together: the core, the main window and the long-lived
// dialogs, over whatever platform it is given (the real one, or fakes in tests).

#include <QDialog>
#include <functional>
#include <memory>

#include "shell/app.h"
#include "shell/startup.h"

namespace tavrel::gui {

class TTavrelMGxPrg;
class FormBinder;

// A dialog drawn from its .ui and bound to its core form.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(Form& form, QWidget* parent, const std::function<void(QDialog&)>& setUpUi);
    FormBinder& binder() { return *binder_; }

private:
    FormBinder* binder_ = nullptr;
};

class Desktop {
public:
    Desktop(Platform& platform, StartupContext startup);
    ~Desktop();

    App& app() { return *app_; }
    TTavrelMGxPrg& window() { return *window_; }
    QWidget* windowWidget();
    FormDialog& TFormOfsAddr() { return *ofsAddr_; }
    FormDialog& TConfigSNForm() { return *configSn_; }
    FormDialog& TLogCfgForm() { return *logCfg_; }
    FormDialog& TCfgCPTxOptForm() { return *optionBytes_; }
    FormDialog& TAboutForm() { return *about_; }

private:
    std::unique_ptr<App> app_;
    std::unique_ptr<TTavrelMGxPrg> window_;
    std::unique_ptr<FormDialog> ofsAddr_, configSn_, logCfg_, optionBytes_, about_;
};

}  // namespace tavrel::gui
