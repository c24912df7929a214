/*
 * Holds the part list of each family and answers the questions asked of it: which row a family
 * has, how much flash a part name implies, and where a name stands in the lists. ConfirmPart ties
 * these together by copying the chosen entry into the shared TargetChip. A family value passes
 * through NormalizeFamily before it picks a row, so a damaged byte cannot index outside the table.
 * ConfirmPart has to run before ApplyProfileToChip, which works from the FlashKB and PartName set
 * here.
 */
#include "chips/catalogue.h"

#include <array>

namespace tavrel {
namespace {

// Trailing blanks and the one underscore are as the programmers know the names.
constexpr const char* kLksParts[] = {
    "LKS32MC088C6Tx ", "LKS32MC088C6Qx", "LKS32MC088C8Tx", "LKS32MC088C8Qx", "LKS32MC088K6Tx",
    "LKS32MC088K6Qx",  "LKS32MC088K8Tx", "LKS32MC088K8Qx", "LKS32MC088R6Tx", "LKS32MC088R6Qx",
    "LKS32MC088R8Tx",  "LKS32MC088R8Qx", "LKS32MC089C8Tx", "LKS32MC089C8Qx", "LKS32MC089K6Tx",
    "LKS32MC089K6Qx",  "LKS32MC089K8Tx", "LKS32MC089K8Qx", "LKS32MC089R6Tx", "LKS32MC089R6Qx",
    "LKS32MC089R8Tx",  "LKS32MC089R8Qx ",
};
constexpr const char* kCptParts[] = {
    "CPT2816QN24-A1", "CPT2816QN16-A1", "CPT2816SP16-A1", "CPT2816SS28-A1",
    "CPT2816CS12_A1", "CPT2816SP16-A3", "CPT2816Cxx-A3",
};
constexpr const char* kFgParts[] = {
    "FG8190F48xx ", "FG8590Q48xx", "FG8190Sxx", "FG8692Qxx", "FG8591Qxx",
};
constexpr const char* kScParts[] = {
    "SC32F5232JV1G",   "SC32F5232JV1GTR", "SC32F5232LF1G",   "SC32F5232LF2G",  "SC32F5264LF1G",
    "SC32F52128LF1G",  "SC32F5264NF1G",   "SC32F5264LA1G",   "SC32F5264LL1G",  "SC32F5264LA2G",
    "SC32F52128LB1G",  "SC32F52128LA1G",  "SC32F52128LL1G",  "SC32F53128LB1G", "SC32F5364LB1G",
    "SC32F53128LL1G",  "SC32F5364LL1G",   "SC32F5364LA1G",   "SC32F5632LL1G",  "SC32F5664LL1G",
    "SC32F5632LF1G",   "SC32F5664LF1G",   "SC32F5632JV1G",   "SC32F5632JV1GTR", "SC32F5664JV1G",
    "SC32F5664JV1GTR", "SC32F5632RE1G",   "SC32F5632RE1GTR", "SC32F5832LL1G",  "SC32F5864LL1G",
    "SC32F5832LB1G",   "SC32F5864LB1G",   "SC32F5832JV1G",   "SC32F5832JV1GTR", "SC32F5864JV1G",
    "SC32F5864JV1GTR", "SC32F58128xxx",
};

// FamilyOf uses the ChipFamily value as the position in this array, so the rows must stay in enum
// order: LKS 0, CPT 1, FG 2, SC 3.
constexpr std::array<FamilyInfo, 4> kFamilies = {{
    {ChipFamily::LKS, "LKS", 0x00, "凌鸥创新", kLksParts},
    {ChipFamily::CPT, "CPT", 0x40, "启攀微", kCptParts},
    {ChipFamily::FG, "FG", 0x10, "方为半导体", kFgParts},
    {ChipFamily::SC, "SC", 0x80, "士兰微", kScParts},
}};

// The length must equal that of each prefix in its row, because exactly that many leading
// characters are compared with the whole prefix; any other length would never match.
struct PrefixRule {
    std::size_t length;
    std::array<const char*, 4> prefixes;
    std::uint16_t flashKB;
};

// First match wins, in this order.
constexpr std::array<PrefixRule, 3> kScSizeRules = {{
    {9, {"SC32F5232", "SC32F5332", "SC32F5632", "SC32F5832"}, 32},
    {9, {"SC32F5264", "SC32F5364", "SC32F5664", "SC32F5864"}, 64},
    {10, {"SC32F52128", "SC32F53128", "SC32F56128", "SC32F58128"}, 128},
}};

// "SC32F5232JV1G" starts with "SC32F5232" and gives 32. "SC32F52128LF1G" cuts to "SC32F5212" under
// the nine-character rules, matches none of them, and gives 128 through its ten-character prefix.
std::uint16_t ScFlashKB(std::string_view name) {
    for (const PrefixRule& rule : kScSizeRules)
        for (const char* prefix : rule.prefixes)
            if (name.size() >= rule.length && name.substr(0, rule.length) == prefix) return rule.flashKB;
    return 64;
}

}  // namespace

const FamilyInfo& FamilyOf(ChipFamily family) {
    return kFamilies[static_cast<std::size_t>(NormalizeFamily(static_cast<std::uint8_t>(family)))];
}

ChipFamily NormalizeFamily(std::uint8_t value) {
    return value <= 2 ? static_cast<ChipFamily>(value) : ChipFamily::SC;
}

std::span<const FamilyInfo> AllFamilies() { return kFamilies; }

std::uint16_t PartFlashKB(ChipFamily family, std::string_view partName) {
    switch (NormalizeFamily(static_cast<std::uint8_t>(family))) {
    // The twelfth character is the size digit: "LKS32MC088C6Qx" has '6' there and gives 32,
    // "LKS32MC088C8Qx" has '8' and gives 64. The length test comes first so that a short name is
    // not read past its end and falls to 64.
    case ChipFamily::LKS: return partName.size() > 11 && partName[11] == '6' ? 32 : 64;
    case ChipFamily::CPT: return 32;
    case ChipFamily::FG: return 64;
    case ChipFamily::SC: return ScFlashKB(partName);
    }
    return 64;
}

// Tries each entry as it is stored, then with its trailing blanks cut. Blanks are cut from the
// catalogue side only, so "LKS32MC089R8Qx" finds the entry that ends in a blank, while extra
// blanks typed after a name stored without any find nothing.
std::optional<PartRef> FindPart(std::string_view name) {
    for (const FamilyInfo& family : kFamilies) {
        for (std::size_t i = 0; i < family.parts.size(); ++i) {
            std::string_view part = family.parts[i];
            if (part == name) return PartRef{family.family, static_cast<int>(i)};
            while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
            if (!name.empty() && part == name) return PartRef{family.family, static_cast<int>(i)};
        }
    }
    return std::nullopt;
}

// The index must be a position in the family's part list, since it is used as it comes. The family
// stored is the one of the row found, so an out-of-range family value ends up as SC in the chip.
void ConfirmPart(TargetChip& chip, bool& chipSelected, ChipFamily family, int index) {
    const FamilyInfo& info = FamilyOf(family);
    chipSelected = true;
    chip.Family = info.family;
    chip.PartName = info.parts[static_cast<std::size_t>(index)];
    chip.FlashKB = PartFlashKB(info.family, chip.PartName);
    // For SC the 0 is provisional: ApplyProfileToChip replaces it with the 512 of the SC row. The
    // 1024 of LKS stays, as that row sets no size.
    chip.NvmSize = info.family == ChipFamily::LKS ? 1024 : 0;
    chip.FamilyCode = info.familyCode;
    chip.CatalogIndex = static_cast<std::uint8_t>(index);
}

}  // namespace tavrel
