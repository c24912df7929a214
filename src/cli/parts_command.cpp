#include "parts_command.h"

#include <memory>

#include "chips/catalogue.h"
#include "shell/chip_selection.h"
#include "headless_platform.h"
#include "shell/app.h"

namespace tavrel::cli {

int RunPartsCommand(std::FILE* out) {
    HeadlessPlatform headless;
    auto app = std::make_unique<App>(headless.platform);
    for (const FamilyInfo& family : AllFamilies()) {
        for (std::size_t index = 0; index < family.parts.size(); ++index) {
            // The data-area size is the one the family profile settles on.
            ConfirmPart(app->chip, app->state.chipSelected, family.family, static_cast<int>(index));
            ApplyFamilyProfile(*app, family.family);
            std::fprintf(out, "%s %zu \"%s\" %u %u\n", family.tag, index, app->chip.PartName.c_str(),
                         static_cast<unsigned>(app->chip.FlashKB), static_cast<unsigned>(app->chip.NvmSize));
        }
    }
    return 0;
}

}  // namespace tavrel::cli
