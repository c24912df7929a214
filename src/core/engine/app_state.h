#pragma once
#include <cstdint>
#include <string>

namespace tavrel {

// Application-level state of the shell, one record for the whole run.
struct AppState {
    std::string exeDirectory;           // ends with '/'; home of GenLogX.cfg and the logs
    std::uint8_t channelCount = 8;      // 4 or 8, fixed at start-up
    std::uint8_t programmersFound = 0;
    bool chipSelected = false;
    bool fileLoaded = false;
    bool firmwareFileValid = false;
    bool quietProjectLoad = false;      // project results go to the panel only
    // A box that asks for a firmware upgrade during a search gets one. The command line
    // upgrades only when told to, and leaves such a box out of any other run.
    bool upgradeOnSearch = true;
    // Set while running steps are let end (the command line's first interrupt): an
    // automatic sequence starts no next command, and its chip ends failed with this text.
    std::string stopSequencesWith;
    std::string startupProjectPath;
    bool startupSearchPending = false;
    // An automatic sequence that passed reads its chip's UID before the chip's verdict
    // (GenLogX.cfg on the desktop, --read-uid on the command line).
    bool readChipUidAfterAuto = false;
    // The production record file the station is set to write (GenLogX.cfg), or none.
    std::string recordFileSetting;
    // Who and where, for the rows (GenLogX.cfg): the station's name when none is given at
    // start (empty: the host name), and the operator and lot last entered.
    std::string stationSetting;
    std::string operatorSetting;
    std::string lotSetting;
    // The chips' database the station is set to use (GenLogX.cfg, as --db), or empty for
    // the station's own file.
    std::string databaseSetting;
    // The serial-number pool in that database the station's numbers come from (GenLogX.cfg,
    // as --serial-pool), or empty for none.
    std::string serialPoolSetting;
    // What the line database's outage costs ("Line database unreachable: 41 rows waiting,
    // ..."), as the station view shows it while it lasts; empty while the server answers.
    std::string lineOutage;
};

}  // namespace tavrel
