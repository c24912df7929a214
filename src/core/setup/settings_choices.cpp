#include "setup/settings_choices.h"

#include <algorithm>

#include "chips/family_profile.h"
#include "setup/setting_names.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

std::uint8_t WithBit(std::uint8_t value, int bit, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    return static_cast<std::uint8_t>(on ? (value | mask) : (value & ~mask));
}

bool Bit(std::uint32_t value, int bit) { return (value >> bit) & 1u; }

template <class Reader>
std::int64_t ReadSerialText(const std::string& text, SerialField field, Reader read) {
    try {
        return read(text);
    } catch (const ConvertError&) {
        throw SerialTextError(text, field);
    }
}

// A choice the group does not offer (from a damaged project or another build's) is shown
// and used as the nearest one it has, and the panel says so.
int ChoiceFromProject(MessagePanel& panel, int SettingsChoices::*member, int index) {
    const SettingName& group = SettingNameOf(member);
    const int offered = std::clamp(index, 0, group.maximum);
    if (offered != index) {
        std::string caption(group.caption);
        caption.erase(0, caption.find_first_not_of(' '));
        caption.erase(caption.find_last_not_of(' ') + 1);
        panel.AddMessageLine(Printf("The project's choice %d of \"%s\" is not offered; \"%s\" is used.", index,
                                    caption.c_str(), std::string(group.items[offered]).c_str()));
    }
    return offered;
}

// A project value the spin edit does not take is shown and used as the nearest it takes,
// and the panel says so.
int NumberFromProject(MessagePanel& panel, int SettingsChoices::*member, long long value) {
    const SettingName& spin = SettingNameOf(member);
    const long long used = std::clamp<long long>(value, spin.minimum, spin.maximum);
    if (used != value)
        panel.AddMessageLine(Printf("The project's value %lld of %s is outside %d-%d; %lld is used.", value,
                                    std::string(spin.name).c_str(), spin.minimum, spin.maximum, used));
    return static_cast<int>(used);
}

}  // namespace

SerialTextError::SerialTextError(const std::string& text, SerialField f)
    : ConvertError(text, SerialFieldLabel(f)), field(f) {}

const char* SerialFieldLabel(SerialField field) {
    switch (field) {
    case SerialField::Increment: return "序列号增量";
    case SerialField::Start: return "序列号1初值";
    case SerialField::Address: return "序列号地址";
    }
    return "";
}

std::string SerialStartText(std::uint32_t value, bool decimal) {
    return decimal ? Printf("%u", value) : Printf("0x%08X", value);
}

void GatherSettings(ProgrammingSettings& s, SettingsChoices& c, const TargetChip& chip) {
    s.snFlags = static_cast<std::uint8_t>((s.snFlags & 0x0C) | 0x40);
    s.snFlags = WithBit(s.snFlags, 5, c.bigEndianSerial);
    s.snFlags = WithBit(s.snFlags, 7, c.showFileChecksum);

    // Both level bits follow the choice shown, so a value the group cannot show is never sent.
    s.interfaceFlags = static_cast<std::uint8_t>((s.interfaceFlags & ~0x03) | (c.supplyLevel == 0 ? 0 : 1));
    s.interfaceFlags = WithBit(s.interfaceFlags, 5, c.optionBytes);

    s.powerFlags = static_cast<std::uint8_t>((c.powerOffAfter ? 0x00 : 0x10) | (c.resetOutput & 0x03));
    if (c.runAfter) s.powerFlags |= 0x04;
    s.powerFlags = WithBit(s.powerFlags, 7, c.runThenShut);

    s.checkFlags = WithBit(s.checkFlags, 0, c.stopWhenNotBlank);
    s.checkFlags = WithBit(s.checkFlags, 7, c.readOutProtection);

    s.optionWrite = (OptionStepCarriesNvm(chip) ? c.nvmData : c.optionBytes) ? 1 : 0;
    s.nvmWrite = c.nvmData ? 1 : 0;
    s.memoryFlags = WithBit(s.memoryFlags, 4, c.watchdog);
    s.memoryFlags = WithBit(WithBit(s.memoryFlags, 0, c.nvmData), 1, c.nvmData);

    s.autoDetect = Switch(c.autoDetect);
    s.chipInTime = static_cast<std::uint8_t>(c.chipInMs / 30);
    s.chipOutTime = static_cast<std::uint8_t>(c.chipOutMs / 30);
    s.powerUpTime = static_cast<std::uint8_t>(c.powerUpMs / 10);
    s.powerDownTime = static_cast<std::uint8_t>(c.powerDownMs / 10);
    s.runTime = static_cast<std::uint16_t>(c.runMs / 10);

    s.countLimitOn = Switch(c.countLimitOn);
    s.countLimit = static_cast<std::uint32_t>(c.countLimit);
    // No count to stop at: the box unticks, and with it the limit.
    if (s.countLimit == 0 && c.countLimitOn) {
        c.countLimitOn = false;
        s.countLimitOn = Switch(false);
    }

    s.snSize = 4;
    s.snEnabled = Switch(c.serialNumbers);
    s.snIncrement = static_cast<std::uint16_t>(ReadSerialText(c.serialIncrement, SerialField::Increment, StrToInt));
    s.snValue = static_cast<std::uint32_t>(ReadSerialText(c.serialStart, SerialField::Start, StrToInt64));
    s.snAddress = static_cast<std::uint32_t>(ReadSerialText(c.serialAddress, SerialField::Address, StrToInt64));
}

void ShowSettings(ProgrammingSettings& settings, SettingsChoices& c, std::uint8_t projectFlags, const TargetChip& chip,
                  MessagePanel& panel) {
    const ProgrammingSettings s = settings;  // the boxes below may switch the record's values

    c.supplyLevel = ChoiceFromProject(panel, &SettingsChoices::supplyLevel, s.interfaceFlags & 0x03);
    c.optionBytes = Bit(s.interfaceFlags, 5);
    c.powerOffAfter = !Bit(s.powerFlags, 4);
    c.runAfter = Bit(s.powerFlags, 2);
    c.runThenShut = Bit(s.powerFlags, 7);
    c.stopWhenNotBlank = Bit(s.checkFlags, 0);
    c.readOutProtection = Bit(s.checkFlags, 7);
    // Where the option step carries the NVM, optionWrite is the NVM box's: the option box
    // keeps its own bit, or the next gathering would send a bit the project did not hold.
    if (!OptionStepCarriesNvm(chip)) c.optionBytes = s.optionWrite != 0;
    c.watchdog = Bit(s.memoryFlags, 4);
    c.nvmData = (s.memoryFlags & 0x03) != 0;
    c.resetOutput = ChoiceFromProject(panel, &SettingsChoices::resetOutput, s.powerFlags & 0x03);
    c.autoDetect = s.autoDetect != 0;

    c.chipInMs = NumberFromProject(panel, &SettingsChoices::chipInMs, s.chipInTime * 30);
    c.chipOutMs = NumberFromProject(panel, &SettingsChoices::chipOutMs, s.chipOutTime * 30);
    c.powerUpMs = NumberFromProject(panel, &SettingsChoices::powerUpMs, s.powerUpTime * 10);
    c.powerDownMs = NumberFromProject(panel, &SettingsChoices::powerDownMs, s.powerDownTime * 10);
    c.runMs = NumberFromProject(panel, &SettingsChoices::runMs, s.runTime * 10);

    // A switch box that changes sets its switch to the box's value.
    auto tickCountLimit = [&](bool on) {
        if (c.countLimitOn == on) return;
        c.countLimitOn = on;
        settings.countLimitOn = Switch(on);
    };
    tickCountLimit(s.countLimitOn != 0);
    if (s.countLimitOn == 0) {
        c.countLimit = 0;
        tickCountLimit(false);
    } else {
        c.countLimit = NumberFromProject(panel, &SettingsChoices::countLimit, s.countLimit);
        tickCountLimit(s.countLimit != 0);
    }
    if (c.serialNumbers != (s.snEnabled != 0)) {
        c.serialNumbers = s.snEnabled != 0;
        settings.snEnabled = Switch(c.serialNumbers);
    }

    c.serialIncrement = Printf("0x%02X", s.snIncrement);
    c.bigEndianSerial = Bit(s.snFlags, 5);
    c.showFileChecksum = Bit(s.snFlags, 7);  // hidden, but gathered into every command
    c.decimalSerial = Bit(projectFlags, 0);
    if (s.snEnabled != 0) {
        c.serialStart = c.decimalSerial ? Printf("%d", static_cast<std::int32_t>(s.snValue)) : Printf("0x%08X", s.snValue);
        c.serialAddress = Printf("0x%08X", s.snAddress);
    } else {
        c.serialStart = "0x00000000";
        c.serialAddress = "0x0000FFF0";
    }
}

}  // namespace tavrel
