#pragma once
// A headless run's JSON lines: each chip's record row, and the panel's text.

#include <string>

#include "records/production_record.h"

namespace tavrel::cli {

std::string ChipResultJson(const ChipResult& result);
// A panel line as JSON: its time, its channel (null when it names none) and its text.
std::string PanelLineJson(const std::string& line);

}  // namespace tavrel::cli
