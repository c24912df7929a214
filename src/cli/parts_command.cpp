/*
 * Prints one line per catalogue entry, with sizes taken from a chip set up by ConfirmPart and from
 * the family's profile.
 */
#include "parts_command.h"

#include "chips/catalogue.h"
#include "chips/family_profile.h"

namespace tavrel::cli {

int RunPartsCommand(std::FILE* out) {
    for (const FamilyInfo& family : AllFamilies()) {
        for (std::size_t index = 0; index < family.parts.size(); ++index) {
            // A fresh chip for each entry, so that no field is carried over from the part before
            // it.
            TargetChip chip;
            bool chosen = false;
            ConfirmPart(chip, chosen, family.family, static_cast<int>(index));
            // The data-area size is the one the family profile settles on.
            const std::uint16_t nvmSize = ProfileOf(family.family).nvmSize.value_or(chip.NvmSize);
            std::fprintf(out, "%s %zu \"%s\" %u %u\n", family.tag, index, chip.PartName.c_str(),
                         static_cast<unsigned>(chip.FlashKB), static_cast<unsigned>(nvmSize));
        }
    }
    return 0;
}

}  // namespace tavrel::cli
