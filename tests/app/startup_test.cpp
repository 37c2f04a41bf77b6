// Start-up and shut-down: the single-instance rule with a second copy of the built program,
// the attach retry loop, and the program ending when the acquisition application goes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include "app/instance_checker.h"
#include "app/oscilloscope_app.h"
#include "link/link.h"
#include "link/link_layout.h"
#include "platform/message_box.h"
#include "platform/shared_word.h"
#include "support/test_env.h"
#include "view/finish_change.h"
#include "view/publisher_fixture.h"

namespace {

using vq::platform::MessageRequest;
using vq::platform::MessageResult;

QSettings Profile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Oscilloscope");
}

void SetMultiWnd(const QVariant& value) {
    QSettings s = Profile();
    // Removes the whole group, so a placement saved by an earlier run cannot satisfy the later
    // checks for Window/Show.
    s.remove("Window");
    if (value.isValid()) {
        s.setValue("Window/MultiWnd", value);
    }
    // The child process reads the profile for itself, so the value must be written out before it
    // starts.
    s.sync();
}

// Runs the event loop until the process ends; kills it (our own child) after the time-out.
bool WaitForExit(QProcess& process, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // Short waits alternate with event processing; one long waitForFinished would freeze the first
    // copy's window while the child runs.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(20);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    return true;
}

// The copy that made its main window listens on the shared name.
bool WaitForMainWindow(QProcess& process, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // A child that has ended can no longer open a window, so the loop stops then instead of using
    // up the time-out.
    while (timer.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        QLocalSocket probe;
        probe.connectToServer(vq::app::CSharedMainWindow::ServerName(kInstanceMutexName));
        if (probe.waitForConnected(100)) {
            probe.disconnectFromServer();
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}

// ASSERT_TRUE needs a void function and returns only from this helper: after a failed start the
// calling test still goes on, with the failure already recorded.
void StartProgram(QProcess& process) {
    process.setProgram(QString::fromStdString(vq::test::ExecutablePath("app/oscilloscope")));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
}

// The acquisition application shuts down: its alive word becomes 0.
void ClearAliveWord() {
    // Writes straight into the shared area, so it must be called while a publisher in this process
    // has the area open.
    vq::platform::StoreRelease(vq::platform::WordAt(vq::link::LinkAreaData(vq::link::kAreaConfig),
                                                    vq::link::kCfgAliveOffset),
                               0);
}

// The name becomes the suffix of the generated test name, so it has to be unique and alphanumeric.
struct MultiWndCase {
    const char* name;
    QVariant value;  // invalid: no value
    bool severalAllowed;
};

class SecondCopyTest : public ::testing::TestWithParam<MultiWndCase> {
  protected:
    // Also drops the placement the child saved, since the whole Window group goes.
    void TearDown() override { SetMultiWnd(QVariant()); }
};

// A first copy (this process) runs minimised; a second copy of the program is started.
TEST_P(SecondCopyTest, EndsAndRaisesTheFirstCopyUnlessSeveralAreAllowed) {
    const MultiWndCase& c = GetParam();
    SetMultiWnd(c.value);
    // Holds the instance name until the test ends, so the child finds a previous instance whenever
    // it looks.
    CInstanceChecker first(kInstanceMutexName);
    ASSERT_FALSE(first.PreviousInstanceRunning());
    QWidget firstWindow;
    firstWindow.resize(300, 200);
    // Minimised on purpose: leaving that state is how the test sees that the window was brought
    // forward.
    firstWindow.showMinimized();
    vq::app::CSharedMainWindow shared(kInstanceMutexName);
    ASSERT_TRUE(shared.Store(&firstWindow));

    vq::test::CPublisherFixture pub;
    ASSERT_TRUE(pub.Open());
    pub.AddChannels(2);
    // With channels published, an allowed second copy can attach and reach its window instead of
    // stopping at the retry box.
    pub.StartThread();

    QProcess second;
    StartProgram(second);
    if (c.severalAllowed) {
        ASSERT_TRUE(WaitForMainWindow(second, 20000)) << "the second copy opens its window";
        EXPECT_TRUE(firstWindow.isMinimized());
        // Nobody closes the child's window, so the loss of the alive word is what makes it end by
        // itself.
        ClearAliveWord();
        ASSERT_TRUE(WaitForExit(second, 20000));
    } else {
        ASSERT_TRUE(WaitForExit(second, 20000));
        // The child may exit before this thread has handled its request, so the state is polled
        // for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!firstWindow.isMinimized(), 5000);
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Only a copy that opened its window saves a placement.
    EXPECT_EQ(Profile().contains("Window/Show"), c.severalAllowed);
}

// A missing value or the integer 1 allows several copies. Integer 2 and the bytes "1" do not, so
// the stored type counts as well as the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecondCopyTest,
    ::testing::Values(MultiWndCase{"Missing", QVariant(), true},
                      MultiWndCase{"One", QVariant(1), true},
                      MultiWndCase{"Zero", QVariant(0), false},
                      MultiWndCase{"Two", QVariant(2), false},
                      MultiWndCase{"TextOne", QVariant(QByteArray("1")), false}),
    [](const ::testing::TestParamInfo<MultiWndCase>& info) { return info.param.name; });

TEST(StartupTest, FirstCopyStillInItsRetryBoxBringsNothingForward) {
    SetMultiWnd(QVariant(0));
    // Takes the name but stores no main window, so the second copy finds an instance with nothing
    // to raise and must still end with code 0.
    CInstanceChecker first(kInstanceMutexName);
    ASSERT_FALSE(first.PreviousInstanceRunning());
    QProcess second;
    StartProgram(second);
    ASSERT_TRUE(WaitForExit(second, 20000));
    EXPECT_EQ(second.exitCode(), 0);
    SetMultiWnd(QVariant());
}

class RetryLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMultiWnd(QVariant());
        m_previous = vq::platform::SetMessageHandler([this](const MessageRequest& r) {
            // Recorded before answering, so an answer function that looks at requests.size()
            // counts the box it is answering.
            requests.push_back(r);
            // Cancel is the default because a test without its own answer would otherwise loop for
            // as long as nothing is published.
            return answer ? answer(r) : MessageResult::Cancel;
        });
    }
    // The installed handler captures this fixture, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override { vq::platform::SetMessageHandler(m_previous); }

    std::vector<MessageRequest> requests;
    std::function<MessageResult(const MessageRequest&)> answer;

  private:
    vq::platform::MessageHandler m_previous;
};

TEST_F(RetryLoopTest, CancelEndsWithoutAWindowAndExitInstanceRuns) {
    COscilloscopeApp app;
    // InitInstance returns true even though Cancel left no window; the missing main window is what
    // tells the two outcomes apart.
    EXPECT_TRUE(app.InitInstance());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "Unable to open the Hestral Application!");
    EXPECT_EQ(requests[0].caption, "Oscilloscope Error");
    EXPECT_EQ(requests[0].buttons, vq::platform::MessageButtons::RetryCancel);
    EXPECT_EQ(requests[0].icon, vq::platform::MessageIcon::Warning);
    EXPECT_EQ(requests[0].owner, nullptr);
    EXPECT_EQ(app.MainWindow(), nullptr);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(app.ExitInstanceRan());
}

TEST_F(RetryLoopTest, RetryAttachesOnceThePublisherRuns) {
    // The publisher is another process: this one is the client.
    QProcess publisher;
    answer = [&](const MessageRequest&) {
        // The first box gets Retry with nothing published, which forces a second failed attempt.
        // The second box starts the publisher, so the third attempt attaches and exactly two
        // requests are recorded.
        if (requests.size() == 1) {
            return MessageResult::Retry;  // still nothing there
        }
        publisher.setProgram(
            QString::fromStdString(vq::test::ExecutablePath("tests/app/vq_test_publisher")));
        publisher.start();
        publisher.waitForStarted(5000);
        // The publisher prints "ready" only after opening its areas and starting its thread;
        // retrying earlier could bring up a third box.
        publisher.waitForReadyRead(10000);
        return MessageResult::Retry;
    };
    COscilloscopeApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(requests.size(), 2u);
    ASSERT_NE(app.MainWindow(), nullptr);
    ASSERT_NE(app.MainWindow()->View(), nullptr);
    vq::test::FinishChannelChange(*app.MainWindow()->View());
    EXPECT_TRUE(app.MainWindow()->isVisible());
    EXPECT_EQ(app.MainWindow()->windowTitle(), "Oscilloscope");
    EXPECT_EQ(app.MainWindow()->PlayIndicatorText, "Play");
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(app.MainWindow(), nullptr);
    EXPECT_TRUE(Profile().contains("Window/Show")) << "the frame saved its placement";
    // End of input ends the publisher's read loop, after which it closes its areas and returns 0.
    publisher.closeWriteChannel();
    EXPECT_TRUE(publisher.waitForFinished(10000));
    EXPECT_EQ(publisher.exitCode(), 0);
}

}  // namespace
