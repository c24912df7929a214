#pragma once
// What the read-back replies do: compare with the images, store into them, or show the
// chip's contents in the message panel. The reply's data start at byte 8.

#include <cstddef>
#include <cstdint>

#include "codec/status_codes.h"
#include "engine/chip_uid.h"

namespace tavrel {

class Station;

// kStatusVerifyMismatch ends a step whose read-back differs.

// False when a byte differs (the operator saw each difference and could stop early).
bool CompareMainBlock(Station& station, int channel);
bool CompareNvm(Station& station, int channel);
// A read of the main flash goes into a staged copy, taken over by the image only when the
// whole read has arrived: one that stops part-way leaves the image and its name alone.
void StageReadBack(Station& station);
void StoreMainBlock(Station& station, int channel);
void TakeOverReadBack(Station& station);
// The read stopped before its last block: the staged copy is dropped and the channel's
// line says the image is unchanged.
void DropReadBack(Station& station, int channel);
void ShowOptionNvmData(Station& station, int channel);
// How many data bytes ShowOptionNvmData takes from the reply for the chosen part.
std::size_t OptionDataBytes(const Station& station);
// The UID at the start of the reply's data (ReplyHolds says whether it is all there).
ChipUid ReplyChipUid(Station& station, int channel);
void ShowChipId(Station& station, int channel);
void ShowMemoryDump(Station& station, int channel);

// Whether the decoded reply carries at least this many data bytes after its header.
bool ReplyHolds(Station& station, int channel, std::size_t dataBytes);
// The data length the reply's header gives (2 or less for a bare status).
std::uint16_t ReplyDataLength(const Station& station, int channel);

}  // namespace tavrel
