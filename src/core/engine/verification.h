#pragma once
// What the read-back replies do: compare with the images, store into them, or show the
// chip's contents in the message panel. The reply's data start at byte 8.

#include <cstddef>
#include <cstdint>

#include "codec/status_codes.h"

namespace tavrel {

class App;

// kStatusVerifyMismatch ends a step whose read-back differs.

// False when a byte differs (the operator saw each difference and could stop early).
bool CompareMainBlock(App& app, int channel);
bool CompareNvm(App& app, int channel);
// A read of the main flash goes into a staged copy, taken over by the image only when the
// whole read has arrived: one that stops part-way leaves the image and its name alone.
void StageReadBack(App& app);
void StoreMainBlock(App& app, int channel);
void TakeOverReadBack(App& app);
// The read stopped before its last block: the staged copy is dropped and the channel's
// line says the image is unchanged.
void DropReadBack(App& app, int channel);
void ShowOptionNvmData(App& app, int channel);
// How many data bytes ShowOptionNvmData takes from the reply for the chosen part.
std::size_t OptionDataBytes(const App& app);
void ShowChipId(App& app, int channel);
void ShowMemoryDump(App& app, int channel);

// Whether the decoded reply carries at least this many data bytes after its header.
bool ReplyHolds(App& app, int channel, std::size_t dataBytes);

}  // namespace tavrel
