// The hand-off between a command's worker thread and the thread that serves
// its form: order, which thread runs what, and the end of a command.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bus/CommandRunner.h"

namespace {

TEST(CommandRunner, CallsAndNotesRunOnTheServingThreadInOrder) {
    CommandRunner runner;
    const std::thread::id serving = std::this_thread::get_id();
    std::vector<std::string> seen;  // touched on the serving thread only
    std::thread::id worker;
    bool finished = false;

    ASSERT_TRUE(runner.Start(
        [&] {
            worker = std::this_thread::get_id();
            runner.Post([&] { seen.push_back("note 1"); });
            int answer = 0;
            runner.Call([&] {
                EXPECT_EQ(std::this_thread::get_id(), serving);
                seen.push_back("call");
                answer = 42;
            });
            EXPECT_EQ(answer, 42);
            runner.Post([&] { seen.push_back("note 2"); });
        },
        [&] {
            EXPECT_EQ(std::this_thread::get_id(), serving);
            finished = true;
        }));
    EXPECT_TRUE(runner.Busy());
    EXPECT_FALSE(runner.Start([] {}));  // one command at a time
    runner.ServeUntilDone();

    EXPECT_FALSE(runner.Busy());
    EXPECT_TRUE(finished);
    EXPECT_NE(worker, serving);
    EXPECT_EQ(seen, (std::vector<std::string>{"note 1", "call", "note 2"}));

    // The worker is kept for the next command; a call from the serving thread
    // itself runs at once.
    std::thread::id again;
    ASSERT_TRUE(runner.Start([&] { again = std::this_thread::get_id(); }));
    runner.ServeUntilDone();
    EXPECT_EQ(again, worker);
    bool direct = false;
    runner.Call([&] { direct = true; });
    EXPECT_TRUE(direct);
}

TEST(CommandRunner, WakesTheServingThreadAndEndsWhileACommandWaits) {
    std::atomic<int> wakes{0};
    std::vector<int> served;
    {
        CommandRunner runner([&] { wakes.fetch_add(1); });
        ASSERT_TRUE(runner.Start([&] {
            for (int i = 0; i < 100; ++i) {
                runner.Post([&served, i] { served.push_back(i); });
            }
            runner.Call([] {});
        }));
        // Destroyed with the command waiting for its call: it is served first.
    }
    EXPECT_GT(wakes.load(), 0);
    ASSERT_EQ(served.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(served[static_cast<size_t>(i)], i);
    }
}

// The end is the last item the command queues, Run waits for it without a
// wake-up, and once stopped the worker is joined: what its wake-up used may go.
TEST(CommandRunner, EndComesLastAndStopJoinsTheWorker) {
    auto wakes = std::make_unique<std::atomic<int>>(0);
    std::vector<std::string> seen;
    CommandRunner runner([&wakes] { wakes->fetch_add(1); });
    ASSERT_TRUE(runner.Start(
        [&] {
            for (int i = 0; i < 50; ++i) {
                runner.Post([&seen, i] { seen.push_back(std::to_string(i)); });
            }
        },
        [&] { seen.push_back("end"); }));
    runner.ServeUntilDone();
    ASSERT_EQ(seen.size(), 51u);
    EXPECT_EQ(seen.front(), "0");
    EXPECT_EQ(seen.back(), "end");

    std::string answer;
    EXPECT_TRUE(runner.Run([&] { answer = runner.Answer([] { return std::string("served"); }); }));
    EXPECT_EQ(answer, "served");
    EXPECT_FALSE(runner.Busy());

    ASSERT_TRUE(runner.Start([&] { runner.Post([] {}); }));
    runner.Stop();
    EXPECT_FALSE(runner.Busy());
    wakes.reset();  // the worker is gone: a late wake-up would touch freed memory
    EXPECT_FALSE(runner.Start([] {}));
}

}  // namespace

// A terminal's runner: the command, what it asks and its end all run at once,
// in order, on the thread that starts it; nothing starts after Stop.
TEST(CommandRunner, InPlaceRunsEverythingOnTheStartingThreadInOrder) {
    CommandRunner runner{CommandRunner::InPlace{}};
    const std::thread::id starting = std::this_thread::get_id();
    std::vector<std::string> seen;
    ASSERT_TRUE(runner.Run([&] {
        EXPECT_EQ(std::this_thread::get_id(), starting);
        EXPECT_TRUE(runner.Busy());
        runner.Post([&] { seen.push_back("note"); });
        runner.Call([&] { seen.push_back("call"); });
        EXPECT_FALSE(runner.Start([&] { seen.push_back("nested"); }));
        seen.push_back("command");
    }));
    EXPECT_FALSE(runner.Busy());
    ASSERT_TRUE(runner.Start([&] { seen.push_back("second"); }, [&] { seen.push_back("end"); }));
    runner.Stop();
    EXPECT_FALSE(runner.Run([&] { seen.push_back("after stop"); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"note", "call", "command", "second", "end"}));
}
