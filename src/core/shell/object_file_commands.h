#pragma once
// Object files in and out of the chip's images as the window runs them: the open,
// load-more and NVM commands and the save commands over the setup's loads and saves.

#include <cstdint>
#include <optional>
#include <string>

#include "setup/image_saving.h"
#include "setup/object_loading.h"

namespace tavrel {

class App;

// The BIN offset dialog as the desktop shows it.
std::optional<std::uint32_t> AskBinOffset(App& app);

// The box the window shows for a load that did not happen, or none when the operator
// decided it himself (cancel, abort) and the panel says so already.
void ShowLoadOutcome(App& app, const ObjectLoad& load);

// Open (new image set) and load more (added to it) as the window runs them: the setup's
// load with the choices the controls show, then the views; the path was chosen already.
ObjectLoad OpenObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset,
                          CutFileChoice cutFile = CutFileChoice::Ask);
ObjectLoad LoadMoreObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset,
                              CutFileChoice cutFile = CutFileChoice::Ask);
// NVM data into the data-area image.
ObjectLoad LoadNvmDataFile(App& app, const std::string& path, CutFileChoice cutFile = CutFileChoice::Ask);

// The commands of the main window.
void FileOpenBtnClick(App& app);
void SpdBtnLoadMoreClick(App& app);
void LoadNVMDataFile1Click(App& app);
void FileSaveBtnClick(App& app);
void SaveNVMDatatoFile1Click(App& app);

}  // namespace tavrel
