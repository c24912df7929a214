// tavrel200-sim: simulated Tavrel200 programmers on pseudo-terminals.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "firmware_file_writer.h"
#include "pty_server.h"
#include "seeded_random.h"
#include "server_options.h"

namespace {

// Set by the handler for SIGINT and SIGTERM and polled by PtyServer::run. A handler may do little
// more than write such a flag, so the real work waits for the loop.
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }
// run clears this before it reports, so a request that comes during a report gets one of its own;
// several before the next pass merge into one.
volatile std::sig_atomic_t chipReportRequested = 0;
void RequestChipReport(int) { chipReportRequested = 1; }

std::uint64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// What each box's chip holds now, for a soak that checks a verdict against the chip.
void PrintChipDigests(const tavrel::sim::PtyServer& server, std::uint32_t bytes) {
    std::vector<std::uint8_t> flash(bytes);
    char hex[24];
    std::string line = "chips at=" + std::to_string(MonotonicUs());
    for (std::size_t i = 0; i < server.size(); ++i) {
        server.programmer(i).chip().flash.read(0, flash.data(), flash.size());
        // 64-bit FNV-1a, started afresh for each box, with the product wrapping at 64 bits.
        // Whoever compares digests must hash the same number of bytes from address 0.
        std::uint64_t digest = 0xcbf29ce484222325ull;
        for (std::uint8_t b : flash) digest = (digest ^ b) * 0x100000001b3ull;
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
        line += " box" + std::to_string(i) + "=" + hex;
    }
    std::cout << line << std::endl;
}

int WriteFirmware(const tavrel::sim::ServerOptions& o) {
    using namespace tavrel::sim;
    const std::uint16_t end = o.firmwareEnd.value_or(FirmwareEndAddressFor(8 * kFirmwareBlockBytes));
    // The count is taken back from the end address, so image and header agree even when an option
    // set the end. The default end is 0x2FFF: (0x2FFF - 0x1000) / 1024 + 1 = 7 + 1 = 8.
    const std::size_t blocks = (end - kFirmwareStartAddress) / 1024 + 1;
    const std::vector<std::uint8_t> image =
        MakeFirmwareImage(std::string("Tavrel200KCP ") + o.firmwareVersion + ", 2026", blocks);
    SeededRandom random(o.seed);
    std::string error;
    if (!WriteFirmwareFile(o.firmwareFile, o.firmwareVersion, end, image, random, error)) {
        std::cerr << "tavrel200-sim: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << o.firmwareFile << " (" << o.firmwareVersion << ", " << blocks << " blocks)\n";
    return 0;
}

// "dropped reply" -> "dropped-reply": one word per figure keeps the line easy to read back.
std::string FigureName(const char* name) {
    std::string word = name;
    for (char& c : word)
        if (c == ' ') c = '-';
    return word;
}

std::string TallyFigures(const tavrel::sim::BoxTally& tally, std::uint32_t reconnections) {
    using namespace tavrel::sim;
    std::string line = "ok=" + std::to_string(tally.chipsPassed) + " ng=" + std::to_string(tally.chipsFailed);
    // Goes through the kinds by number, so the per-box lines and the total carry the same figures
    // in the same order.
    for (std::size_t kind = 0; kind < kRandomFaultKinds; ++kind)
        line += " " + FigureName(RandomFaultName(static_cast<RandomFault>(kind))) + "=" +
                std::to_string(tally.faults[kind]);
    return line + " duplicates-sent=" + std::to_string(tally.duplicatesSent) +
           " reconnections=" + std::to_string(reconnections);
}

void PrintSummary(const tavrel::sim::PtyServer& server) {
    tavrel::sim::BoxTally total;
    std::uint32_t reconnections = 0;
    for (std::size_t i = 0; i < server.size(); ++i) {
        // Includes what the box did before its reconnections. Their number is not part of
        // BoxTally, so it is summed separately.
        const tavrel::sim::BoxTally tally = server.tally(i);
        std::cout << "summary box=" << i << " " << TallyFigures(tally, server.reconnections(i)) << "\n";
        total += tally;
        reconnections += server.reconnections(i);
    }
    std::cout << "summary total " << TallyFigures(total, reconnections) << std::endl;
}

// What each stand-alone chip was left holding, for a test that checks the rows against it.
void PrintStandaloneChips(const tavrel::sim::PtyServer& server) {
    for (std::size_t i = 0; i < server.size(); ++i)
        for (const auto& chip : server.programmer(i).standaloneChipLog())
            std::cout << "standalone box=" << i << " status=" << unsigned{chip.status} << " serial="
                      << (chip.serialNumber ? std::to_string(*chip.serialNumber) : std::string("none")) << "\n";
    std::cout << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrel::sim;
    const ParsedCommandLine parsed = ParseServerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Exit status 2 means a bad command line; 1 means the firmware file could not be written or
    // the server did not start.
    if (!parsed.error.empty()) {
        std::cerr << "tavrel200-sim: " << parsed.error << "\n(--help lists the options)\n";
        return 2;
    }
    const ServerOptions& o = parsed.options;
    if (o.help) {
        std::cout << ServerUsage();
        return 0;
    }
    // Writing a firmware file is a run of its own and ends here, before signals and terminals are
    // set up.
    if (!o.firmwareFile.empty()) return WriteFirmware(o);

    // The stop signals are blocked except while the loop waits, so none is lost.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    // waitMask holds the mask we were started with, which may already block these signals. Taken
    // out, they can interrupt ppoll, which applies this mask just for the wait; a signal that
    // arrives after the stop check then ends the wait at once.
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGUSR1);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Installed even when no digest is wanted, since SIGUSR1 would otherwise end the process.
    action.sa_handler = RequestChipReport;
    sigaction(SIGUSR1, &action, nullptr);

    PtyServer server(o.boxes, o.linkDir, o.baud);
    server.setReconnectDelay(o.reconnectMs);
    server.setAdapterLatency(o.adapterLatencyMs);
    // The lambda is called from the loop, not from the handler, so it may allocate and print. It
    // holds references to server and o, which both outlive run.
    if (o.chipDigestBytes != 0)
        server.setReportRequest(&chipReportRequested, [&server, &o] { PrintChipDigests(server, o.chipDigestBytes); });
    std::string error;
    if (!server.start(error)) {
        std::cerr << "tavrel200-sim: " << error << "\n";
        return 1;
    }
    for (std::size_t i = 0; i < server.size(); ++i)
        std::cout << server.linkPath(i) << " -> " << server.slavePath(i) << "\n";
    // Whoever started us may wait for this line before opening the links.
    std::cout << "ready" << std::endl;

    server.run(stopRequested, &waitMask);
    // Removes the links and closes the terminals but keeps the programmers, whose tallies and chip
    // logs are printed next.
    server.shutdown();
    PrintSummary(server);
    PrintStandaloneChips(server);
    return 0;
}
