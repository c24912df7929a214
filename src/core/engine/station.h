#pragma once
// What the channel engine works on: the chip, the settings, the images, the eight
// channels, the message panel and the run's totals. The shell's App is built on it and
// adds the forms; the engine's functions take a Station and report through its reports.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/programming_settings.h"
#include "chips/target_chip.h"
#include "codec/firmware_file.h"
#include "engine/app_state.h"
#include "engine/engine_reports.h"
#include "engine/message_panel.h"
#include "engine/programmer_channel.h"
#include "engine/receive_path.h"
#include "engine/serial_number_source.h"
#include "images/memory_images.h"
#include "platform.h"

namespace tavrel {

// The read-address dialog's values, kept for the whole run; both start at 0.
struct ReadAddressSettings {
    std::uint32_t readAddress = 0;
    std::uint16_t readLength = 0;
};

// Pieces counted from the programmers' own reports, for the whole run.
struct Totals {
    std::uint32_t okTotal = 0;
    std::uint32_t ngTotal = 0;
    std::uint32_t totalsLines = 0;  // since the last periodic dump
    // Verdicts of the automatic sequences the host ran itself, and those it gave up
    // before the chip had one.
    std::uint32_t hostPassed = 0;
    std::uint32_t hostFailed = 0;
    std::uint32_t hostAbandoned = 0;
};

class Station {
public:
    explicit Station(Platform& platform);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    Platform& platform;
    AppState state;
    TargetChip chip;
    ProgrammingSettings settings;
    MemoryImages images;
    LoadedFile loadedFile;
    ChipChecksums checksums;
    ReadAddressSettings readAddress;
    // Restored from a project file and passed on to the programmers; 0 otherwise.
    std::array<std::uint16_t, 3> projectWords{};
    bool projectReservedFlag = false;
    Totals totals;
    FirmwareImage firmware;
    std::string firmwareFile;  // where the firmware was loaded from
    ReplyHandlerTable replyHandlers{};
    std::array<ProgrammerChannel, kChannelCount> channels;
    MessagePanel panel;
    // The chip and product names a download's stand-alone record carries: the texts of the
    // window's two edits, kept as they change.
    std::string recordChipName;
    std::string recordProductName;
    // The ports the last listing found, sorted; a port that hangs up leaves the list.
    std::vector<std::string> ports;

    Prompts& prompts() { return platform.prompts; }
    const Clock& clock() const { return platform.clock; }

    // Binds channel i to the platform's port i and its events to the receive path; the
    // station does so when built, and again after its channels were reset.
    void BindChannelPorts();

    // Who gives the serial numbers the host writes into chips; none until told (a step that
    // needs one then fails, nothing written).
    SerialNumberSource* serialNumbers = nullptr;

    EngineReports& reports() { return *reports_; }
    // Who hears the engine's reports; the station keeps them to itself until told.
    void reportTo(EngineReports& reports) { reports_ = &reports; }

private:
    // Hands each channel's bar changes to the reports, with the channel's number.
    class BarRelay final : public ChannelBarWatcher {
    public:
        void bind(Station& station, int channel) {
            station_ = &station;
            channel_ = channel;
        }
        void barChanged(const ChannelBar& bar) override { station_->reports().barChanged(channel_, bar); }

    private:
        Station* station_ = nullptr;
        int channel_ = 0;
    };

    // Forwards one port's events to its channel.
    class PortEvents final : public SerialPortListener {
    public:
        void bind(Station& station, int channel) {
            station_ = &station;
            channel_ = channel;
        }
        void onPortData(const std::uint8_t* bytes, std::size_t count) override;
        void onPortError(int errorMask) override;
        void onPortHangup() override;

    private:
        Station* station_ = nullptr;
        int channel_ = 0;
    };

    EngineReports silent_;
    EngineReports* reports_ = &silent_;
    std::array<BarRelay, kChannelCount> barRelays_;
    std::array<PortEvents, kChannelCount> portEvents_;
};

}  // namespace tavrel
