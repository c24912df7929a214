#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

// Exit code CTest counts as skipped.
constexpr int kSkipped = 77;

int main(int argc, char** argv) {
    // These tests need a real X server (with_xvfb.sh starts one); they never fall back to
    // drawing offscreen, where keys do not go through a server.
    if (!std::getenv("DISPLAY")) {
        std::puts("SKIPPED: no X server (DISPLAY is not set); run through tests/e2e/with_xvfb.sh");
        return kSkipped;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
