// The line database's worker thread: a stop that a stuck statement cannot hold up, and a
// worker left behind that says nothing more and outlives its owner.

#include "records/background_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

struct Flags {
    std::atomic<bool> release{false};
    std::atomic<bool> cancellable{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::atomic<int> woken{0};
    std::atomic<int> told{0};
};

template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(BackgroundWorkerTest, WakesForWorkAndEndsWhenAskedBetweenStatements) {
    const auto flags = std::make_shared<Flags>();
    BackgroundWorker worker;
    worker.Start([flags](WorkerSide& side) {
        while (side.WaitForWake() && !side.stopping()) ++flags->woken;
    });
    worker.Wake();
    ASSERT_TRUE(Eventually([&] { return flags->woken == 1; }));
    worker.AskToStop();
    EXPECT_TRUE(worker.WaitUntilDone(10s));
    EXPECT_TRUE(worker.done());
    EXPECT_EQ(flags->woken, 1);
}

// A statement the cancel does not end (a dead link): Stop gives up after its wait, the
// owner goes, and the worker ends later by itself with its notices muted.
TEST(BackgroundWorkerTest, AWorkerThatDoesNotEndIsLeftBehindSilentAndOutlivesItsOwner) {
    const auto flags = std::make_shared<Flags>();
    {
        BackgroundWorker worker;
        worker.Start([flags](WorkerSide& side) {
            side.SetCancel([flags] { flags->cancelled = true; });
            flags->cancellable = true;
            while (!flags->release) std::this_thread::sleep_for(5ms);
            side.Tell([&] { ++flags->told; });
            flags->finished = true;
        });
        ASSERT_TRUE(Eventually([&] { return flags->cancellable.load(); }));
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(worker.Stop(200ms));
        EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
        EXPECT_TRUE(Eventually([&] { return flags->cancelled.load(); }));
    }
    flags->release = true;
    ASSERT_TRUE(Eventually([&] { return flags->finished.load(); }));
    EXPECT_EQ(flags->told, 0);
}

}  // namespace
}  // namespace tavrel
