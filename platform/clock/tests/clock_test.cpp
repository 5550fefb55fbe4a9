/*
 * Checks that fake time stands still until advanced, that a sleeper wakes at its deadline, and
 * that the real clock sleeps long enough.
 */
#include "nw_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

TEST(FakeClock, MovesOnlyWhenAdvanced) {
    nw::FakeClock clock;
    const auto start = clock.now();
    EXPECT_EQ(clock.now(), start);
    clock.advance(250ms);
    EXPECT_EQ(clock.now() - start, 250ms);
    clock.sleep_until(start); // in the past: returns at once
}

TEST(FakeClock, SleeperWakesOnlyOnceTheTestHasAdvancedFarEnough) {
    nw::FakeClock clock;
    const auto wake = clock.now() + 100ms;
    std::atomic<bool> woke{false};
    std::thread worker([&] {
        clock.sleep_until(wake);
        woke = true;
    });
    // Without this wait the worker might not be asleep yet, and the count of 1 below could fail.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(99ms);
    EXPECT_FALSE(woke.load());
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(1ms);
    // 99 + 1 reaches the 100 ms deadline; joining first ensures the sleeper count has dropped.
    worker.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(SteadyClock, NeverGoesBack) {
    auto& clock = nw::system_clock();
    const auto a = clock.now();
    clock.sleep_for(1ms);
    EXPECT_GE(clock.now() - a, 1ms);
}
