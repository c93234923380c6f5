/*
 * Checks the size and position of the assistant window. The first test feeds fittedWindow plain
 * rectangles; the others go through App and a FakeShell that records placements and quits. In
 * smoke mode the page's first usable height marks the app as ready and closes it, and a time limit
 * closes it if no height arrives.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "support/fake_shell.hpp"
#include "support/test_app.hpp"
#include "window/fit.hpp"

using namespace veltrano;
using nlohmann::json;

TEST(WindowFit, PlacementRules) {
    // Rectangles are left, top, right, bottom. At start-up the size is 720 x 720, cut to the work
    // area and centred: (1280 - 720) / 2 = 280. Later the height is page + frame + 2: 600 + 31 + 2
    // = 633, so a top of 50 gives a bottom of 683. A window reaching past the work area is moved
    // up, 1040 - 633 = 407, and shrinks only when it cannot fit.
    struct Case {
        const char* what;
        WindowGeometry g;
        int page;
        bool centre;
        Rect want;
    } cases[] = {
        {"start-up on 1280 x 680",
         {{0, 0, 1280, 680}, {0, 0, 200, 200}, {0, 0, 200, 200}},
         0,
         true,
         {280, 0, 1000, 680}},
        {"start-up, offset work area",
         {{100, 40, 2020, 1080}, {0, 0, 1, 1}, {0, 0, 1, 1}},
         0,
         true,
         {700, 200, 1420, 920}},
        {"page of 600 with a 31 pixel frame",
         {{0, 0, 1920, 1040}, {100, 50, 820, 770}, {0, 0, 720, 689}},
         600,
         false,
         {100, 50, 820, 683}},
        {"dragged below the work area",
         {{0, 0, 1920, 1040}, {100, 900, 820, 1620}, {0, 0, 720, 689}},
         600,
         false,
         {100, 407, 820, 1040}},
        {"taller than the work area",
         {{0, 30, 1920, 530}, {100, 900, 820, 1620}, {0, 0, 720, 720}},
         5000,
         false,
         {100, 30, 820, 530}},
        {"narrow work area",
         {{0, 0, 600, 800}, {50, 0, 770, 720}, {0, 0, 720, 720}},
         300,
         false,
         {0, 0, 600, 302}},
    };
    for (const auto& c : cases) {
        const Rect r = fittedWindow(c.g, c.page, c.centre);
        EXPECT_EQ(std::tuple(r.left, r.top, r.right, r.bottom),
                  std::tuple(c.want.left, c.want.top, c.want.right, c.want.bottom))
            << c.what;
    }
}

TEST(WindowFit, FitWindowThroughTheShell) {
    FakeShell shell;
    auto app = testApp("", {.timeout = std::chrono::seconds(1)});
    app->attachShell(Context(), shell);  // start-up: centred 720 x 720
    EXPECT_EQ(shell.geometry->outer.left, 600);
    EXPECT_EQ(shell.geometry->outer.height(), 720);

    // Heights out of range are ignored without an error: the call succeeds and nothing is placed.
    for (long long bad : {0LL, -5LL, 16385LL}) {
        const int before = shell.placements;
        ASSERT_TRUE(app->call("FitWindow", json::array({bad})));
        EXPECT_EQ(shell.placements, before) << bad;
    }
    ASSERT_TRUE(app->call("FitWindow", json::array({600})));
    EXPECT_EQ(shell.geometry->outer.height(), 633);
    const int placed = shell.placements;
    ASSERT_TRUE(app->call("FitWindow", json::array({600})));
    EXPECT_EQ(shell.placements, placed) << "an unchanged window is not moved";
    shell.obeys = false;
    EXPECT_FALSE(fitAssistantWindow(shell, 700, false));
    // Without a geometry there is nothing to compute from, so the fit reports failure.
    shell.geometry.reset();
    EXPECT_FALSE(fitAssistantWindow(shell, 700, false));
    EXPECT_EQ(shell.quits, 0);
}

TEST(WindowFit, SmokeModeRecordsTheFitAndQuits) {
    FakeShell shell;
    auto app = testApp("", {.timeout = std::chrono::seconds(1), .smoke = true});
    app->attachShell(Context(), shell);
    // A height of zero is accepted as a call but does not count as the page having reported.
    ASSERT_TRUE(app->call("FitWindow", json::array({0})));
    EXPECT_FALSE(app->ready());
    ASSERT_TRUE(app->call("FitWindow", json::array({500})));
    EXPECT_TRUE(app->ready());
    // The quit arrives from elsewhere some time later, so the test polls for up to a second (200 x
    // 5 ms).
    for (int i = 0; i < 200 && shell.quits == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shell.quits, 1);
}

// A hidden smoke window whose page never reports its height is closed after the limit, and the
// run counts as failed.
TEST(WindowFit, SmokeModeGivesUpOnASilentPage) {
    FakeShell shell;
    auto app = testApp("", {.timeout = std::chrono::seconds(1),
                            .smoke = true,
                            .smokeLimit = std::chrono::milliseconds(50)});
    app->attachShell(Context(), shell);
    // Waits up to two seconds for a limit of 50 ms, which leaves room for a slow machine.
    for (int i = 0; i < 400 && shell.quits == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shell.quits, 1);
    EXPECT_FALSE(app->ready());
}
