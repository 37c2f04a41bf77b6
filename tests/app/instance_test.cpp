// The single-instance mutex and bringing the first copy's window forward.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "app/instance_checker.h"

namespace {

// Checks how copies of the program find one another through a named mutex. The first checker holds
// the name until it is destroyed, and a later one sees it taken and brings the stored window
// forward. The cases share this name, so a checker must not outlive its test.
constexpr const char* kName = kInstanceMutexName;

TEST(InstanceCheckerTest, FirstCopyKeepsTheMutexForItsLife) {
    CInstanceChecker first(kName);
    EXPECT_FALSE(first.PreviousInstanceRunning());
    EXPECT_FALSE(first.PreviousInstanceRunning()) << "asking again does not make it a later copy";
    {
        CInstanceChecker second(kName);
        EXPECT_TRUE(second.PreviousInstanceRunning());
    }
    // The second checker has gone, yet the name must survive through the first one.
    EXPECT_TRUE(vq::platform::CPresenceLock::Exists(kName));
}

TEST(InstanceCheckerTest, MutexGoesWithTheFirstCopy) {
    {
        CInstanceChecker first(kName);
        ASSERT_FALSE(first.PreviousInstanceRunning());
    }
    CInstanceChecker next(kName);
    EXPECT_FALSE(next.PreviousInstanceRunning());
}

TEST(InstanceCheckerTest, LaterCopyRestoresAndRaisesTheMinimisedFirstWindow) {
    CInstanceChecker first(kName);
    ASSERT_FALSE(first.PreviousInstanceRunning());
    QWidget window;
    window.resize(200, 100);
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    vq::app::CSharedMainWindow shared(kName);
    // Published under the mutex's name, which is how the later copy finds it.
    ASSERT_TRUE(shared.Store(&window));

    CInstanceChecker later(kName);
    EXPECT_TRUE(later.PreviousInstanceRunning());
    // Restoring may need event processing, so this polls for up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isMinimized(), 5000);
    EXPECT_TRUE(window.isVisible());
}

TEST(InstanceCheckerTest, NoWindowStoredYetBringsNothingForward) {
    CInstanceChecker first(kName);
    ASSERT_FALSE(first.PreviousInstanceRunning());
    EXPECT_FALSE(vq::app::CSharedMainWindow::BringForward(kName));
    CInstanceChecker later(kName);
    EXPECT_TRUE(later.PreviousInstanceRunning());
}

}  // namespace
