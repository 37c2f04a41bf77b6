// The step runner of channel changes on its own: the order of steps given while another runs,
// waits that end by confirmation or by their bound with the event loop running, and what runs
// at the end of a run and once nothing is pending.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

#include "view/channel_change.h"

namespace {

using vq::view::CChannelChange;

class ChannelChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QObject::connect(&change, &CChannelChange::Started, [this] { log.push_back("started"); });
        QObject::connect(&change, &CChannelChange::Finished, [this] { log.push_back("finished"); });
    }
    void Note(const std::string& what) { log.push_back(what); }
    void RunUntilIdle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (change.Pending() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_FALSE(change.Pending());
    }

    CChannelChange change;
    std::vector<std::string> log;
};

TEST_F(ChannelChangeTest, StepsGivenByAStepRunBeforeWhatWasQueuedEarlier) {
    bool confirmed = false;
    change.Do([&] {
        Note("a");
        change.Wait([&] { return confirmed; }, 5000,
                    [&](bool ok) { Note(ok ? "a ok" : "a late"); });
        change.Do([&] { Note("a2"); });
    });
    // Queued while a's wait is on: it runs after all of a's steps.
    change.Do([&] { Note("b"); });
    change.AtEnd([&] { Note("end"); });
    change.WhenIdle([&] { Note("idle"); });
    EXPECT_TRUE(change.Pending());
    EXPECT_EQ(log, (std::vector<std::string>{"started", "a"}));

    QTimer::singleShot(30, [&] { confirmed = true; });
    RunUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"started", "a", "a ok", "a2", "b", "finished", "end",
                                             "idle"}));
}

TEST_F(ChannelChangeTest, WaitsEndByTheirBoundAndAConfirmedOneDoesNotWait) {
    const struct {
        const char* name;
        bool confirmed;
        int boundMs;
        const char* outcome;
        bool endsAtOnce;
    } cases[] = {
        {"confirmed at once", true, 3000, "ok", true},
        {"no bound", false, 0, "late", true},
        {"never confirmed", false, 40, "late", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const auto start = std::chrono::steady_clock::now();
        change.Wait([&] { return c.confirmed; }, c.boundMs,
                    [&](bool ok) { Note(ok ? "ok" : "late"); });
        EXPECT_EQ(change.Pending(), !c.endsAtOnce);
        RunUntilIdle();
        EXPECT_EQ(log, (std::vector<std::string>{"started", c.outcome, "finished"}));
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(c.boundMs) * (c.confirmed ? 0 : 1));
    }
}

TEST_F(ChannelChangeTest, WithoutARunEndAndIdleActionsRunAtOnce) {
    change.AtEnd([&] { Note("end"); });
    change.WhenIdle([&] { Note("idle"); });
    EXPECT_EQ(log, (std::vector<std::string>{"end", "idle"}));
    EXPECT_FALSE(change.Pending());
}

TEST_F(ChannelChangeTest, ARunBegunWhenTheLastEndsHoldsTheIdleActionsBack) {
    bool confirmed = false;
    // The view resumes its packets when a run ends; one of them may begin the next change.
    QObject::connect(&change, &CChannelChange::Finished, [&] {
        if (log.size() < 4) {
            change.Wait([&] { return confirmed; }, 5000, [&](bool) { Note("second"); });
        }
    });
    change.Do([&] { Note("first"); });
    change.WhenIdle([&] { Note("idle"); });
    EXPECT_TRUE(change.Pending());
    EXPECT_EQ(log, (std::vector<std::string>{"started", "first", "finished", "started"}));
    confirmed = true;
    RunUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"started", "first", "finished", "started", "second",
                                             "finished", "idle"}));
}

TEST_F(ChannelChangeTest, AnIdleActionThatBeginsAChangeComesFirst) {
    bool confirmed = false;
    change.Wait([&] { return confirmed; }, 5000, [&](bool) { Note("w1"); });
    change.WhenIdle([&] {
        Note("idle1");
        change.Wait([&] { return confirmed; }, 5000, [&](bool) { Note("w2"); });
    });
    change.WhenIdle([&] { Note("idle2"); });
    QTimer::singleShot(20, [&] { confirmed = true; });
    RunUntilIdle();
    // w2 was confirmed by then too: it ends at once, before idle2.
    EXPECT_EQ(log, (std::vector<std::string>{"started", "w1", "finished", "idle1", "started", "w2",
                                             "finished", "idle2"}));
}

}  // namespace
