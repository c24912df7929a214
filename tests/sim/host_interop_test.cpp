// The host's link code against the simulated programmers in-process: the two ends were
// written apart from each other, so agreement here is agreement on the protocol.

#include <gtest/gtest.h>

#include "fakes.h"
#include "host_on_bench.h"
#include "firmware_file_writer.h"
#include "engine/command_sending.h"
#include "codec/firmware_file.h"
#include "engine/firmware_upgrade.h"
#include "engine/port_discovery.h"
#include "codec/protocol_codes.h"
#include "seeded_random.h"
#include "shell/app.h"
#include "simulated_port.h"

namespace tavrel::sim {
namespace {

// Runs the host's own search, file loader, upgrade and configuration download against simulated
// boxes, and checks the result on both ends. HostOnBench holds the host's app and the bench. A
// host call starts the traffic, and pump carries it to its end before anything is checked. The
// download test searches first, so that its box is known to the host by then.
TEST(HostInterop, searchIdentifiesBoxesEvenThroughGarbageAndSplitReplies) {
    ProgrammerConfig noisy;
    noisy.faults.garbage = true;
    ProgrammerConfig split;
    split.faults.splitChunk = 3;
    ProgrammerConfig other;
    other.identity = "SomeOther V1.0";
    HostOnBench host({ProgrammerConfig{}, noisy, split, other});
    SearchProgrammers(*host.app);
    host.pump();
    // The fourth box answers as well, but its identity is not one the host accepts, so it is not
    // counted.
    EXPECT_EQ(host.app->state.programmersFound, 3);
    EXPECT_TRUE(host.app->channels[1].identified);
    EXPECT_TRUE(host.app->channels[2].identified);
    EXPECT_FALSE(host.app->channels[3].identified);
}

TEST(HostInterop, theHostLoadsFirmwareFilesTheSimulatorWrites) {
    SeededRandom random(7);
    const std::vector<std::uint8_t> image = MakeFirmwareImage("Tavrel200KCP V3.0, 2026", 8);
    const auto file = ComposeFirmwareFile("V3.0", FirmwareEndAddressFor(image.size()), image, random);
    FirmwareImage loaded;
    ASSERT_TRUE(ParseFirmwareFile(std::string(file.begin(), file.end()), loaded));
    EXPECT_EQ(loaded.version, "V3.0");
    EXPECT_EQ(loaded.BlockCount(), 8);
    // The comparison runs over the composed image's length only, so whatever the loader keeps
    // beyond it does not matter.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), loaded.image.begin()));
    for (auto defect : {FirmwareFileDefect::WrongChecksum, FirmwareFileDefect::WrongMagic}) {
        const auto bad = ComposeFirmwareFile("V3.0", FirmwareEndAddressFor(image.size()), image, random, defect);
        EXPECT_FALSE(ParseFirmwareFile(std::string(bad.begin(), bad.end()), loaded));
    }
}

TEST(HostInterop, anOutdatedBoxIsUpgradedToTheFileItsHostCarries) {
    ProgrammerConfig outdated;
    outdated.identity = "Tavrel200KCP V1.0, 2020";
    outdated.upgradeMarker = true;
    HostOnBench host({outdated});
    SeededRandom random(3);
    const auto image = MakeFirmwareImage("Tavrel200KCP V2.2, 2026", 4);
    const auto file = ComposeFirmwareFile("V2.2", FirmwareEndAddressFor(image.size()), image, random);
    ASSERT_TRUE(ParseFirmwareFile(std::string(file.begin(), file.end()), host.app->firmware));
    // The file is parsed straight into the app here, so the flag that tells the host it has a
    // usable file must be set by hand.
    host.app->state.firmwareFileValid = true;

    // Nothing else starts the upgrade: the search finds the old box and the host goes on to
    // upgrade it within the same pump.
    SearchProgrammers(*host.app);
    host.pump();
    EXPECT_EQ(host.bench.programmer(0).completedUpgrades(), 1);
    EXPECT_EQ(host.bench.programmer(0).firmwareVersion(), "V2.2");
    EXPECT_FALSE(host.app->channels[0].busy);
    // Each panel line has 11 characters ahead of its message, which are cut off before comparing.
    EXPECT_EQ(host.app->panel.lines().back().substr(11), "Firmware 1 Upgrade Completed!");
}

TEST(HostInterop, theConfigurationRecordDecodesOnTheBox) {
    HostOnBench host({ProgrammerConfig{}});
    SearchProgrammers(*host.app);
    host.pump();
    // The four bytes all differ, so a mix-up in byte order would show in the decoded number. The
    // values must be set before the download is sent.
    host.app->settings.snValue = 0x12345678;
    host.app->main.MCUNameEdit.setText("FG8190Sxx");
    SendConfigDownload(*host.app, 0);
    host.pump();
    const auto& record = host.bench.programmer(0).standaloneConfig();
    // Asserted rather than expected, because the lines below read through the optional.
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->snValue, 0x12345678u);
    EXPECT_EQ(record->chipName, "FG8190Sxx");
}

}  // namespace
}  // namespace tavrel::sim
