#pragma once
// "Operator and Lot": who programs this shift's chips and from which lot, as every row
// carries them. Made for each opening.

#include <optional>
#include <string>

#include "shell/controls.h"

namespace tavrel {

class App;

class TOperatorLotForm : public Form {
public:
    TOperatorLotForm();
    Label LabelOperator{*this, "LabelOperator", "Operator:"};
    Edit EditOperator{*this, "EditOperator"};
    Label LabelLot{*this, "LabelLot", "Lot (work order, batch):"};
    Edit EditLot{*this, "EditLot"};
    Button BitBtnOK{*this, "BitBtnOK", "OK"};
    Button BitBtnCancel{*this, "BitBtnCancel", "Cancel"};
};

struct OperatorAndLot {
    std::string operatorName;
    std::string lot;
    bool operator==(const OperatorAndLot&) const = default;
};

// The dialog, filled with `current`; what OK closed it with, or none for Cancel. A text
// that cannot stand in a row (a control character, a byte that is not UTF-8) is refused
// with a box, and the dialog stays open.
std::optional<OperatorAndLot> AskOperatorAndLot(App& app, const OperatorAndLot& current);

}  // namespace tavrel
