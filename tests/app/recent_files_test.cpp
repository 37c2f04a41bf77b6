// File > Recent Files over the real frame and view: files saved and opened through the dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "app/recent_files.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "view/frame_fixture.h"

namespace {

using vq::app::CRecentFiles;

// Runs the recent-files list through real saves and opens, with the file dialog and message box
// replaced by handlers. A test sets the path through Save() or Open(), the view asks the dialog
// handler for it, and the outcome shows in the list, the menu and the collected messages. The
// profile is cleared before the frame is built, and the earlier handlers are put back before it is
// destroyed.
class RecentFilesTest : public vq::test::FrameFixture {
  protected:
    void SetUp() override {
        {
            QSettings profile = vq::test::AppProfile();
            profile.remove("RecentFiles");
            profile.sync();
        }
        FrameFixture::SetUp();
        // A fatal failure in the base SetUp() returns from that function alone, so without this
        // check the code below would go on with a frame that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(dir.isValid());
        // Answers at once with nextPath, so no dialog waits for a user. The handler replaced here
        // is kept for TearDown().
        m_keptDialog = vq::platform::SetFileDialogHandler(
            [this](const vq::platform::FileDialogRequest&) { return nextPath; });
        m_keptMessages =
            vq::platform::SetMessageHandler([this](const vq::platform::MessageRequest& r) {
                messages.push_back(r.text);
                return vq::platform::MessageResult::Ok;
            });
        InitialUpdate();
    }

    void TearDown() override {
        vq::platform::SetFileDialogHandler(m_keptDialog);
        vq::platform::SetMessageHandler(m_keptMessages);
        FrameFixture::TearDown();
    }

    QString Path(const char* name) const { return dir.filePath(name); }
    void Save(const char* name) {
        nextPath = Path(name).toStdString();
        View().OnFileSave();
        // Completes the channel change that a save or open may leave pending, so the checks that
        // follow see the final state.
        vq::test::FinishChannelChange(View());
    }
    void Open(const char* name) {
        nextPath = Path(name).toStdString();
        View().OnFileOpen();
        vq::test::FinishChannelChange(View());
    }
    CRecentFiles& Recent() { return *frame->RecentFiles(); }
    QStringList Entries() {
        QStringList texts;
        for (QAction* a : Recent().Menu()->actions()) {
            texts << a->text();
        }
        return texts;
    }

    QTemporaryDir dir;
    std::string nextPath;
    std::vector<std::string> messages;

  private:
    vq::platform::FileDialogHandler m_keptDialog;
    vq::platform::MessageHandler m_keptMessages;
};

TEST_F(RecentFilesTest, SavedAndOpenedFilesNewestFirstKeptInTheProfile) {
    ASSERT_NE(frame->RecentFiles(), nullptr);
    EXPECT_FALSE(Recent().Menu()->isEnabled()) << "nothing used yet";
    EXPECT_FALSE(vq::test::AppProfile().contains("RecentFiles/Files")) << "written once used";

    Save("a.ocf");
    Save("b.ocf");
    Open("a.ocf");
    // Opening a.ocf again moves its entry to the front and does not add a second one.
    EXPECT_EQ(Recent().Files(), (QStringList{Path("a.ocf"), Path("b.ocf")}));
    EXPECT_EQ(Entries(), (QStringList{"&1 a.ocf", "&2 b.ocf"}));
    EXPECT_TRUE(Recent().Menu()->isEnabled());

    // Failures are not remembered: a folder that does not exist, a file of another kind.
    Save("missing/c.ocf");
    QFile other(Path("d.ocf"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not a configuration file, and longer than the header of one would be .......");
    other.close();
    Open("d.ocf");
    // One message for each failure: the save into the missing folder and the open of the foreign
    // file.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(Recent().Files(), (QStringList{Path("a.ocf"), Path("b.ocf")}));

    // At most four, the oldest dropped.
    for (const char* name : {"e.ocf", "f.ocf", "g.ocf", "h.ocf"}) {
        // Four new names push out both a.ocf and b.ocf.
        Save(name);
    }
    const QStringList four{Path("h.ocf"), Path("g.ocf"), Path("f.ocf"), Path("e.ocf")};
    EXPECT_EQ(Recent().Files(), four);

    // The next start shows the same list.
    DestroyFrame();
    // Assigned to the fixture's own pointer so that Recent() and TearDown() work on the new frame.
    frame = new CMainFrame();
    ASSERT_TRUE(frame->Created());
    EXPECT_EQ(Recent().Files(), four);
}

TEST_F(RecentFilesTest, ChoosingAnEntryOpensItAndAFileThatWentIsForgotten) {
    Save("a.ocf");
    Save("b.ocf");
    messages.clear();
    // Choosing "&2 a.ocf" opens it: it becomes the newest.
    Recent().Menu()->actions().at(1)->trigger();
    vq::test::FinishChannelChange(View());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Recent().Files(), (QStringList{Path("a.ocf"), Path("b.ocf")}));

    // b.ocf is now the second entry, so index 1 below chooses the file just deleted.
    ASSERT_TRUE(QFile::remove(Path("b.ocf")));
    Recent().Menu()->actions().at(1)->trigger();
    vq::test::FinishChannelChange(View());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Unable to open"), std::string::npos) << messages[0];
    // The failed open removes the entry itself, and the other one stays.
    EXPECT_EQ(Recent().Files(), (QStringList{Path("a.ocf")}));
}

}  // namespace
