// TWorker in this process: the work runs on a thread of its own, its end comes back to the
// thread that made the worker as a message, and Terminate reaches work that looks for it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "tests/win/window_driver.h"
#include "vcl/worker.h"

namespace {

using namespace std::chrono_literals;

// Dispatches this thread's messages until `done` holds or `timeout` has passed.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(Worker, RunsTheWorkElsewhereAndItsEndHere) {
    vcl::TWorker worker;
    const DWORD here = GetCurrentThreadId();
    std::atomic<DWORD> work_thread{0};
    DWORD done_thread = 0;
    bool busy_in_done = true;
    std::atomic<bool> release{false};

    worker.Start(
        [&] {
            work_thread = GetCurrentThreadId();
            while (!release)
                std::this_thread::sleep_for(1ms);
        },
        [&] {
            done_thread = GetCurrentThreadId();
            busy_in_done = worker.Busy();
        });
    EXPECT_TRUE(worker.Busy());
    // While the work goes on, this thread is free and nothing comes back.
    EXPECT_FALSE(PumpUntil([&] { return done_thread != 0; }, 200ms));
    release = true;
    ASSERT_TRUE(PumpUntil([&] { return done_thread != 0; }));
    EXPECT_NE(work_thread.load(), here);
    EXPECT_EQ(done_thread, here);
    EXPECT_FALSE(busy_in_done) << "a new run may start from the end of the last";
    EXPECT_FALSE(worker.Busy());
}

TEST(Worker, TerminateReachesWorkThatLooksForIt) {
    vcl::TWorker worker;
    bool done = false;
    bool saw_terminated = false;
    worker.Start(
        [&] {
            while (!worker.Terminated())
                std::this_thread::sleep_for(1ms);
            saw_terminated = true;
        },
        [&] { done = true; });
    EXPECT_FALSE(worker.Terminated());
    worker.Terminate();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_TRUE(saw_terminated);

    // The next run starts afresh.
    bool terminated_at_start = true;
    done = false;
    worker.Start([&] { terminated_at_start = worker.Terminated(); }, [&] { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_FALSE(terminated_at_start);
}

TEST(Worker, ASecondStartWhileBusyIsRefused) {
    vcl::TWorker worker;
    bool done = false;
    worker.Start(
        [&] {
            while (!worker.Terminated())
                std::this_thread::sleep_for(1ms);
        },
        [&] { done = true; });
    EXPECT_THROW(worker.Start([] {}, [] {}), vcl::Exception);
    worker.Terminate();
    EXPECT_TRUE(PumpUntil([&] { return done; }));
}

// WaitFor takes the end of the run here, at once: `done` has run when it returns, and the
// message that the thread posted at its end does not come later to end the next run too.
TEST(Worker, WaitForEndsTheRunHereAndOnlyOnce) {
    vcl::TWorker worker;
    std::atomic<bool> finished{false};
    int done = 0;
    bool finished_in_done = false;
    worker.Start(
        [&] {
            while (!worker.Terminated())
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(50ms);
            finished = true;
        },
        [&] {
            ++done;
            finished_in_done = finished;
        });
    worker.Terminate();
    worker.WaitFor();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(finished_in_done);
    EXPECT_FALSE(worker.Busy());

    std::atomic<bool> release{false};
    bool next_done = false;
    worker.Start(
        [&] {
            // Bounded, so that a run ended too early shows as a failure, not a hang.
            for (int i = 0; i < 2000 && !release; ++i)
                std::this_thread::sleep_for(1ms);
        },
        [&] { next_done = true; });
    EXPECT_FALSE(PumpUntil([&] { return next_done; }, 200ms))
        << "the end of the last run ended this one";
    release = true;
    EXPECT_TRUE(PumpUntil([&] { return next_done; }));
    EXPECT_EQ(done, 1);
}

TEST(Worker, WaitForRaisesTheWorksExceptionAfterDone) {
    vcl::TWorker worker;
    bool done = false;
    worker.Start([] { throw std::runtime_error("broken"); }, [&] { done = true; });
    EXPECT_THROW(worker.WaitFor(), std::runtime_error);
    EXPECT_TRUE(done);
    EXPECT_FALSE(worker.Busy());
}

// Going away during a run stops the run and waits for its thread; the end never comes.
TEST(Worker, TheDestructorStopsTheRunAndWaits) {
    std::atomic<bool> finished{false};
    bool done = false;
    {
        vcl::TWorker worker;
        worker.Start(
            [&] {
                while (!worker.Terminated())
                    std::this_thread::sleep_for(1ms);
                std::this_thread::sleep_for(50ms);
                finished = true;
            },
            [&] { done = true; });
    }
    EXPECT_TRUE(finished);
    PumpUntil([] { return false; }, 100ms);
    EXPECT_FALSE(done);
}

}  // namespace
