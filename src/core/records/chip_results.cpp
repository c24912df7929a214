#include "records/chip_results.h"

#include "shell/app.h"

namespace tavrel {

void ChipResults::CommandStarted() {
    const auto now = std::chrono::steady_clock::now();
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (!app_ || !app_->channels[ch].busy) since_[ch] = now;
}

void ChipResults::Start(const App& app) {
    app_ = &app;
    const auto now = std::chrono::steady_clock::now();
    for (auto& since : since_) since = now;
}

ChipResult ChipResults::StepEnded(int ch, const std::string& operation) {
    const ProgrammerChannel& channel = app_->channels[ch];
    ChipResult result = Base(ch, operation);
    result.ok = !channel.lastStepFailed;
    // A time-out, a step the host gave up and one out of step carry no status of the programmer's: the
    // row is NG with an empty status, and the message says why.
    if (!channel.lastTimedOut && !channel.lastAbandoned && !channel.lastOutOfStep) result.status = channel.lastStatus;
    result.message = channel.lastMessage;
    // The number the host wrote into this chip (spent, pass or fail), or the one a verify
    // read from it.
    result.serialNumber = channel.serialNumber;
    return result;
}

ChipResult ChipResults::ChipCompleted(int ch, std::uint8_t status, const std::string& text) {
    ChipResult result = Base(ch, "standalone");
    result.ok = status == 6;
    result.status = status;
    result.message = text;
    return result;
}

ChipResult ChipResults::Base(int ch, const std::string& operation) {
    ChipResult result;
    result.time = LocalIsoTime();
    result.channel = ch + 1;
    result.port = app_->channels[ch].portName;
    result.operation = operation;
    result.part = app_->chip.PartName;
    result.file = app_->loadedFile.fileName;
    result.fileChecksum = app_->loadedFile.fileChecksum;
    result.chipCrc = app_->checksums.flashCrc;
    result.chipAcc = app_->checksums.flashAcc;
    const auto now = std::chrono::steady_clock::now();
    result.elapsedSeconds = std::chrono::duration<double>(now - since_[ch]).count();
    since_[ch] = now;
    return result;
}

}  // namespace tavrel
