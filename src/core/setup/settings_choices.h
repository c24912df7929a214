#pragma once
// The operator's programming choices as the main window shows them, without the window:
// the boxes, groups, spin values and serial-number texts that the settings sent to the
// programmers are gathered from before every command, and that a project is shown as.
// The desktop reads and writes its controls through one of these; the command line keeps
// one of its own, so both gather the same bytes.

#include <cstdint>
#include <string>

#include "chips/target_chip.h"
#include "codec/programming_settings.h"
#include "engine/message_panel.h"
#include "text/integer_text.h"

namespace tavrel {

// Member comments name the window's control each choice is shown in.
struct SettingsChoices {
    // Chip settings.
    int supplyLevel = 1;             // RadioGpVolt: 0 3.3 V, 1 5.0 V
    int programmingSpeed = 1;        // RadioGroupBitF (the programmers are not told)
    bool stopWhenNotBlank = false;   // ChkBoxBlkEr
    bool readOutProtection = false;  // ChkBoxEnROP
    bool nvmData = false;            // ChkBoxNVM
    bool watchdog = false;           // ChkBoxEnWDT
    bool optionBytes = true;         // CheckBoxOpt
    // Serial numbers: the texts as typed, read when the settings are gathered.
    std::string serialStart = "0x00000000";    // SNEdit1
    std::string serialIncrement = "0x01";      // GainEdit
    std::string serialRange = "0";             // SNRangeEdit
    std::string serialAddress = "0x0000FFF0";  // AddrEdit
    bool bigEndianSerial = true;               // SNOrderChk
    bool serialNumbers = false;                // CheckBoxSN
    bool hostSerialNumbers = false;            // ChkBoxPCSN
    bool decimalSerial = false;                // ChkBoxSNDP
    // Count limit and chip detection.
    int countLimit = 0;              // SpinEditNum
    bool countLimitOn = false;       // CheckBoxCtrl
    bool autoDetect = false;         // ChkBoxAuto
    int chipInMs = 510;              // SpinEditIn
    int chipOutMs = 510;             // SpinEditOut
    bool runThenShut = false;        // ChkBoxRunSHT
    int runMs = 500;                 // SpinEditRTM
    bool showFileChecksum = true;    // ChkBoxDpFS
    // Signal outputs.
    bool powerOffAfter = true;       // ChkBoxVDD
    bool runAfter = false;           // CheckBoxRun
    int powerUpMs = 100;             // SpinEditVddTim
    int powerDownMs = 100;           // SpinEditPwdTim
    int resetOutput = 0;             // RadioGrpRST

    bool operator==(const SettingsChoices&) const = default;
};

// The three serial-number texts, for naming the one that does not read.
enum class SerialField { Increment, Start, Address };

// A serial-number text that is not an integer: the message names its field as the
// window labels it.
class SerialTextError : public ConvertError {
public:
    SerialTextError(const std::string& text, SerialField field);
    SerialField field;
};

// The field names the window labels the three texts with.
const char* SerialFieldLabel(SerialField field);

// The serial number as the start text shows it: decimal or 0x and eight digits.
std::string SerialStartText(std::uint32_t value, bool decimal);

// Gathers the choices into the settings, as before every command. Bits the window does
// not show stay as they were. A count limit of 0 unticks its box (and so switches the
// limit off). Throws SerialTextError when a serial-number text is not an integer; the
// fields gathered before it keep their new values.
void GatherSettings(ProgrammingSettings& settings, SettingsChoices& choices, const TargetChip& chip);

// Shows settings (a project's) as choices. A value the window cannot show is shown as the
// nearest it can, and the panel says so. The count-limit and serial-number switches take
// the value of their boxes when those change, as the window's boxes set them; projectFlags
// bit 0 is the decimal display of the serial number.
void ShowSettings(ProgrammingSettings& settings, SettingsChoices& choices, std::uint8_t projectFlags,
                  const TargetChip& chip, MessagePanel& panel);

// What a ticked switch is sent as.
inline std::uint8_t Switch(bool on) { return on ? 0x0F : 0x00; }

}  // namespace tavrel
