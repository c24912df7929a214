#pragma once
// The names a setting is set by from outside the window (`project create --set
// NAME=VALUE`): the main window's control names, as the project's engineers know them
// from the window. Each names a choice with its kind and range, a text of the station, or
// a control that holds no setting.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/station.h"
#include "setup/settings_choices.h"

namespace tavrel {

enum class SettingKind {
    Box,     // a tick box: 0 off, any other integer on
    Text,    // a text taken as typed (serial numbers are read when gathered)
    Choice,  // one item of a group, by index
    Number,  // a spin value within its range
    None,    // a control of the window that holds no setting
};

struct SettingName {
    std::string_view name;
    SettingKind kind = SettingKind::None;
    bool SettingsChoices::*box = nullptr;
    std::string SettingsChoices::*text = nullptr;  // null for a text the station keeps
    int SettingsChoices::*number = nullptr;       // Choice and Number
    int minimum = 0;
    int maximum = 0;
    // Choice: the group's caption and items, as the window shows them.
    std::string_view caption;
    std::vector<std::string_view> items;
};

// Every name, in the window's order.
std::span<const SettingName> SettingNames();
const SettingName* FindSettingName(std::string_view name);
// The entry of a choice or number by its member.
const SettingName& SettingNameOf(int SettingsChoices::*member);

// Sets one choice from its text as the operator would set its control, with what the
// control's handler does when it changes; the problem otherwise ("no control named X",
// "X takes 0 to 1", "X is not a setting", "X: <why the number does not read>").
std::optional<std::string> ApplyNamedSetting(Station& station, SettingsChoices& choices, std::string_view name,
                                             const std::string& value);

}  // namespace tavrel
