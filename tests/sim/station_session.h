#pragma once
// A station over simulated programmers with the desktop's records over it, shared by the
// tests of what the station records and shows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chips/catalogue.h"
#include "shell/chip_selection.h"
#include "host_on_bench.h"
#include "engine/port_discovery.h"
#include "records/serial_state.h"
#include "shell/station_records.h"
#include "text/text_format.h"
#include "temp_dir.h"

namespace tavrel::sim {

// A record file's lines, without their CR.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A row's fields, RFC 4180 quoting undone (a box's identity text holds a comma).
inline std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted && c == '"' && i + 1 < row.size() && row[i + 1] == '"') fields.back() += row[++i];
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

class StationSession : public ::testing::Test {
protected:
    // The host over `boxes` programmers with a part, an image and the project's serial
    // numbers on from 0x100, tracked by the host, and the desktop's records over it.
    void StartSession(int boxes, const std::string& record, const std::string& serialState) {
        records.reset();
        host = std::make_unique<HostOnBench>(std::vector<ProgrammerConfig>(static_cast<std::size_t>(boxes)));
        app().state.exeDirectory = folder.path().string() + "/";
        SearchProgrammers(app());
        host->pump();
        const auto found = FindPart("FG8190Sxx");
        ASSERT_TRUE(found.has_value());
        app().chip.Family = found->family;
        ChoosePart(app(), found->family, found->index);
        for (std::size_t i = 0; i < 0x8000; ++i) app().images.MainFlashImage[i] = ImageByte(i);
        app().state.fileLoaded = true;
        app().loadedFile.fileName = "/line/firmware.hex";
        app().main.CheckBoxSN.setChecked(true);
        app().main.ChkBoxPCSN.setChecked(true);
        app().main.SNEdit1.setText("0x00000100");
        // Across the end of the second 4 KB block: the number straddles two program blocks.
        app().main.AddrEdit.setText(Printf("0x%08X", kSerialAddress));
        records = std::make_unique<StationRecords>(app(), StationRecordFiles{record, serialState}, rowOrigin);
        for (auto& script : dialogsAtStart) host->fakes.dialogs.scripts.push_back(std::move(script));
        dialogsAtStart.clear();
        records->Start();
    }
    static constexpr std::uint32_t kSerialAddress = 0x08001FFE;  // the part's flash starts at 0x08000000
    static constexpr std::uint32_t kSerialOffset = 0x1FFE;
    // The four bytes the simulated chip in box `box` holds at the serial address, as a
    // big-endian number (the window's default byte order).
    std::uint32_t NumberInChip(int box) {
        std::uint8_t bytes[4];
        host->bench.programmer(static_cast<std::size_t>(box)).chip().flash.read(kSerialOffset, bytes, 4);
        return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
    }
    // The next number the line's serial-state file holds.
    static std::uint64_t NextInState(const std::string& path) {
        const auto line = SerialState::Read(path);
        return line ? line->next : 0;
    }
    virtual std::uint8_t ImageByte(std::size_t i) const { return static_cast<std::uint8_t>(i * 5 + 3); }

    App& app() { return *host->app; }
    bool Said(int ch, const std::string& part) const {
        const std::string tag = " Channel " + std::to_string(ch + 1) + ": ";
        for (const std::string_view line : host->app->panel.lines())
            if (line.find(tag) != std::string_view::npos && line.find(part) != std::string_view::npos) return true;
        return false;
    }
    bool PanelHas(const std::string& part) const {
        for (const std::string_view line : host->app->panel.lines())
            if (line.find(part) != std::string_view::npos) return true;
        return false;
    }

    testing::TempDir folder;
    // What the desktop's command line names, and the dialogs the next start answers.
    StationRowOrigin rowOrigin;
    std::vector<std::function<void(Form&)>> dialogsAtStart;
    std::unique_ptr<HostOnBench> host;
    std::unique_ptr<StationRecords> records;
};

}  // namespace tavrel::sim
