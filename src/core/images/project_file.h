#pragma once
// The project file (.qdx): chip, settings, images and their checksums in one masked,
// checksummed binary file.

#include <cstdint>
#include <string>
#include <vector>

#include "chips/target_chip.h"
#include "images/memory_images.h"

namespace tavrel {

class App;

// Result codes of reading a project file.
inline constexpr int kProjectOk = 0;
inline constexpr int kProjectNotDunmor = 5;
inline constexpr int kProjectBadCfg = 10;
inline constexpr int kProjectBadMfm = 13;
inline constexpr int kProjectBadEep = 15;
inline constexpr int kProjectBadChecksum = 16;

const char* ProjectResultText(int result);

// Everything a project file holds, read into a staging copy: nothing of the running
// setup changes until the whole file has checked out.
struct ProjectContents {
    std::uint8_t modelCode = 0;
    std::string modelName;
    std::string partName;
    LoadedFile loadedFile;
    std::uint32_t flashAcc32 = 0;
    std::uint32_t countLimit = 0;
    std::uint8_t projectFlags = 0;
    ChipFamily family = ChipFamily::FG;
    std::uint32_t flashBytes = 0;  // F
    std::uint16_t nvmSize = 0;     // N
    std::uint32_t flashStart = 0, nvmStart = 0, auxStart = 0;
    std::uint16_t flashAcc = 0, flashCrc = 0, nvmAcc = 0, nvmCrc = 0;
    std::uint16_t projectWord2 = 0, projectWord3 = 0;
    std::vector<std::uint8_t> configBlock;  // 1024 bytes
    std::vector<std::uint8_t> flash;        // F bytes
    std::vector<std::uint8_t> nvm;          // the EEP section's bytes
};

struct ProjectRead {
    bool opened = false;
    std::string error;  // why the file could not be opened
    int result = kProjectNotDunmor;
    ProjectContents contents;
};

// Parses a project file's bytes; result 0 only when every tag and the checksum hold.
ProjectRead ParseProjectFile(const std::string& bytes);
ProjectRead ReadProjectFile(const std::string& path);

// The bytes of a project of the current setup, and the file written from them.
std::string ComposeProjectFile(App& app, std::uint8_t modelCode, std::uint8_t projectFlags);
bool WriteProjectFile(App& app, const std::string& path, std::uint8_t modelCode, std::uint8_t projectFlags,
                      std::string& error);

// projectFlags from the controls as they stand.
std::uint8_t ComposeProjectFlags(App& app);
// Takes the stand-alone record's fields back into the chip, settings and checksums.
void ApplyConfigRecord(App& app);

// What a project load did: the reading's result (kProjectOk only when it was applied),
// and the text the operator is told.
struct ProjectLoad {
    bool opened = false;
    int result = kProjectNotDunmor;
    std::string message;  // the result's text, or why the file could not be opened
};

// The whole load; the result's text goes to the message panel.
ProjectLoad LoadProject(App& app, const std::string& path);
// The box the window shows for it: the error of a file that would not open always, the
// result's text unless the load is a quiet one.
void ShowProjectOutcome(App& app, const ProjectLoad& load);

// The option bytes the project's stand-alone record carries, back into the option image
// (and, for CPT parts, the option/NVM image the option view and editor work on).
void RestoreProjectOptionBytes(App& app);

// The model name written into a project for a programmer model code.
const char* ModelNameForCode(std::uint8_t modelCode);

// Saving the current setup as the menu command does once the path is chosen: needs a
// chip and a file, gathers the settings, writes the file. Returns whether it was written.
bool SaveProject(App& app, const std::string& path);

// Menu commands.
void SavetoProjectFile1Click(App& app);
void SpdBtnLdPrjClick(App& app);

}  // namespace tavrel
