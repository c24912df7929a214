/*
 * Both texts come from HexBytes; the separator argument, empty or left at its default, sets them
 * apart.
 */
#include "engine/chip_uid.h"

#include "text/text_format.h"

namespace tavrel {

std::string ChipUidText(const ChipUid& uid) { return HexBytes(uid.data(), uid.size(), ""); }

std::string ChipUidLine(const ChipUid& uid) { return "UID=" + HexBytes(uid.data(), uid.size()); }

}  // namespace tavrel
