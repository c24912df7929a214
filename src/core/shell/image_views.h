#pragma once
// What the window shows of the images: the hex views, the checksum lines of the panel and
// the status bar, and the naming of an image read back from a chip.

#include <cstdint>
#include <string>

#include "images/memory_images.h"
#include "setup/image_report.h"
#include "setup/object_loading.h"

namespace tavrel {

class App;

// The loaded image's range and checksums on the panel (image_report) and the status bar.
void ReportLoadedImage(App& app, std::uint32_t start, std::uint32_t end);
// Status bar panels 0 and 1: the file checksum and the chip checksum.
void ShowImageChecksums(App& app);
// The setup's naming of a read-back image (image_report), and the product edit showing it.
ReadBackOrigin NameReadBackImage(App& app, int channel);
// Then the panel (image_report) and the status bar say the image holds what was read.
void ReportReadBackImage(App& app, const ReadBackOrigin& origin);
// Status bar panel 1: the chip checksum as last computed.
void ShowChipChecksum(App& app);

void ShowFlashView(App& app, std::uint32_t start, std::uint32_t end);
void ClearFlashView(App& app);
// The NVM view and its checksums; "擦写数据区" is then ticked exactly when the data is not
// blank, as a freshly loaded file asks.
void ShowNvmView(App& app);
// The same leaving the box as it is: a project says itself whether its NVM is written.
void ShowNvmData(App& app);
void ShowOptionView(App& app);
// The data-area view a load or a project left to be shown.
void ShowDataAreaView(App& app, DataAreaShown view);

}  // namespace tavrel
