/*
 * Runs the parts command into a temporary file, reads the output back line by line, and compares
 * the line count and sample lines from the four families with the catalogue.
 */
#include "parts_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel::cli {
namespace {

std::vector<std::string> PartsLines() {
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(RunPartsCommand(out), 0);
    std::rewind(out);
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof line, out)) lines.emplace_back(line);
    std::fclose(out);
    return lines;
}

TEST(PartsCommand, everyEntryInCatalogueOrderWithProfileDataArea) {
    const auto lines = PartsLines();
    // The counts follow print order, LKS, CPT, FG, SC, and so give the offsets below: 22 + 7 = 29
    // is FG 0.
    ASSERT_EQ(lines.size(), 22u + 7 + 5 + 37);
    EXPECT_EQ(lines[0], "LKS 0 \"LKS32MC088C6Tx \" 32 1024\n");
    EXPECT_EQ(lines[21], "LKS 21 \"LKS32MC089R8Qx \" 64 1024\n");
    EXPECT_EQ(lines[22 + 4], "CPT 4 \"CPT2816CS12_A1\" 32 0\n");
    EXPECT_EQ(lines[29], "FG 0 \"FG8190F48xx \" 64 0\n");
    EXPECT_EQ(lines[34 + 5], "SC 5 \"SC32F52128LF1G\" 128 512\n");
    EXPECT_EQ(lines.back(), "SC 36 \"SC32F58128xxx\" 128 512\n");
}

}  // namespace
}  // namespace tavrel::cli
