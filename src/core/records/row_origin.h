#pragma once
// Who and where a run's chips were programmed: the same on every row of the run. A run is
// one "tavrel200-cli run", or on the desktop the time from start-up, or from the operator
// and lot entered anew, to the next such entry.

#include <string>

#include "records/row_ids.h"

namespace tavrel {

// The machine's host name; "localhost" when the system names none.
std::string HostName();

// Why a station, operator or lot text cannot name a run's rows, or empty when it can: it is
// one line of UTF-8 text (a control character or a stray byte would not come back from the
// row, the settings file or the status bar as it was typed).
std::string OriginTextProblem(const std::string& text);

struct RowOrigin {
    std::string runId = NewUuid();
    std::string station = HostName();  // --station NAME, else the host's name
    std::string operatorName;          // --operator NAME; empty when none is named
    std::string lot;                   // --lot TEXT; empty when none is named
};

}  // namespace tavrel
