#pragma once
// What the channel engine tells the world above it. The window implements it onto its
// controls, the command line prints it; the engine knows neither. Every call arrives on
// the thread that runs the core, after the engine's own state has changed.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

class ChannelBar;
struct ChipOutcome;

class EngineReports {
public:
    virtual ~EngineReports() = default;

    // A channel's bar changed: its fill, colour, step and percent, or verdict.
    virtual void barChanged(int /*channel*/, const ChannelBar& /*bar*/) {}
    // The ports a search goes through, and the text the port list shows.
    virtual void portListChanged(const std::vector<std::string>& /*ports*/, const std::string& /*shown*/) {}
    // A search began: no programmer is named yet.
    virtual void searchStarted() {}
    virtual void programmerFound(int /*channel*/, const std::string& /*identity*/) {}
    // A box answered the search, but as no programmer this program runs.
    virtual void programmerRefused(int /*channel*/) {}
    // The port of an identified or searched channel hung up.
    virtual void programmerLost(int /*channel*/) {}
    // A chip's work ended: a host step (passed, failed, timed out, given up, or its box went
    // away), or a chip a programmer finished by itself and reported. Told once per chip,
    // after its last panel line, counted and drawn already.
    virtual void chipEnded(const ChipOutcome& /*outcome*/) {}

    // Duties of the station the engine sets off and the shell carries out.
    // A chip took the serial number: the next one is due.
    virtual void serialNumberUsed() {}
    // Channel 1 read the whole main flash, now taken over as the image: first, before the
    // read's verdict, the image is named for it; then, after, the panel and views show it.
    virtual void mainFlashTakenOver(int /*channel*/) {}
    virtual void mainFlashReadShown(int /*channel*/) {}
    // The data area was read into the NVM image.
    virtual void nvmImageRead() {}
    // Enough totals lines have gathered for a periodic copy of the panel.
    virtual void totalsDumpDue() {}
};

}  // namespace tavrel
