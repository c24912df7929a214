/*
 * Messages go to standard error and questions are answered at once from two flags, so nothing here
 * waits for input and standard output stays free for results.
 */
#include "headless_platform.h"

#include <cstdio>

namespace tavrel::cli {

void StderrPrompts::info(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void StderrPrompts::error(const std::string& text) {
    std::fprintf(stderr, "error: %s\n", text.c_str());
}

PromptAnswer StderrPrompts::okAbort(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return keepGoing ? PromptAnswer::Ok : PromptAnswer::Abort;
}

// Neither flag is consulted here: even with keepGoing set, the answer is Abort.
PromptAnswer StderrPrompts::yesAbort(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return PromptAnswer::Abort;
}

PromptAnswer StderrPrompts::okCancel(const std::string& text) {
    if (allowOutside) {
        std::fprintf(stderr, "warning: %s\n", text.c_str());
        return PromptAnswer::Ok;
    }
    std::fprintf(stderr, "error: %s (--allow-outside loads it)\n", text.c_str());
    return PromptAnswer::Cancel;
}

// xorshift: the runner needs varied bytes, not secrets.
std::uint8_t CounterRandom::nextByte() {
    // These shifts never turn a non-zero state into 0, where the generator would stick; the fixed
    // starting state makes every new object repeat the same sequence.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::uint8_t>(state_);
}

}  // namespace tavrel::cli
