#include "shell/app.h"

#include "shell/startup.h"

namespace tavrel {

App::App(Platform& p) : platform(p), panel(p.clock) { ConnectHandlers(); }

void App::ConnectHandlers() {
    main.SpdBtnExit.onClick = [this] { SpdBtnExitClick(*this); };
    main.Exit1.onClick = [this] { SpdBtnExitClick(*this); };
    main.Timer2.onTimer = [this] { Timer2Timer(*this); };
    main.ClearInformation1.onClick = [this] { panel.Clear(); };
}

}  // namespace tavrel
