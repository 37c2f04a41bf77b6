// The numeric edit box: the character filter, Enter and Tab, and the kill-focus notification.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include "res/resource.h"
#include "view/frame_fixture.h"
#include "view/num_edit.h"

using namespace vq::res;

namespace {

// Three edits in a row on a shown window: signed, digits only, signed.
class NumEditTest : public ::testing::Test {
  protected:
    // The edits are created in index order, which gives the Tab order 0, 1, 2 that the focus tests
    // rely on. The window has to be active, since hasFocus() stays false in an inactive one.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        for (CNumEdit*& e : edits) {
            e = new CNumEdit(&window);
            layout->addWidget(e);
        }
        edits[1]->SetDigitsOnly(true);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Focus may arrive later than the call, so this polls with the event loop running.
    void Focus(CNumEdit* e) {
        e->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(e->hasFocus());
    }

    QWidget window;
    // The window owns the edits as their parent; these pointers are not deleted here.
    CNumEdit* edits[3] = {};
};

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct TypingCase {
    const char* name;
    bool digitsOnly;
    const char* typed;
    const char* shown;
};

class NumEditTypingTest : public NumEditTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(NumEditTypingTest, ShowsOnlyTheCharactersOfANumber) {
    const TypingCase& c = GetParam();
    CNumEdit* e = c.digitsOnly ? edits[1] : edits[0];
    Focus(e);
    QTest::keyClicks(e, c.typed);
    // The filter judges single characters, not the number as a whole, so "5-3.." stays as typed
    // although it is no number.
    EXPECT_EQ(e->text(), c.shown);
    EXPECT_TRUE(e->hasFocus()) << "no character moves the focus";
}

// For example, "a1 b2,c;3" loses its letters, blank, comma and semicolon and leaves "123", while
// "-1.5" in the digits-only edit leaves "15".
INSTANTIATE_TEST_SUITE_P(
    Cases, NumEditTypingTest,
    ::testing::Values(TypingCase{"Negative", false, "-25", "-25"},
                      TypingCase{"Fraction", false, "1.5", "1.5"},
                      TypingCase{"LettersAndBlanks", false, "a1 b2,c;3", "123"},
                      TypingCase{"RepeatedSigns", false, "5-3..", "5-3.."},
                      TypingCase{"DigitsOnlyRefusesSignAndPoint", true, "-1.5", "15"},
                      TypingCase{"DigitsOnlyLetters", true, "x9y", "9"}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

TEST_F(NumEditTest, BackspaceAndNonCharacterKeysReachTheEdit) {
    Focus(edits[0]);
    QTest::keyClicks(edits[0], "123");
    QTest::keyClick(edits[0], Qt::Key_Backspace);
    EXPECT_EQ(edits[0]->text(), "12");
    // Home puts the cursor before "12", so Delete takes the 1 and leaves "2" with the cursor still
    // in front of it. The Delete event sent below then empties the box.
    QTest::keyClick(edits[0], Qt::Key_Home);
    QTest::keyClick(edits[0], Qt::Key_Delete);
    EXPECT_EQ(edits[0]->text(), "2");
    QTest::keyClick(edits[1], Qt::Key_Backspace);
    // Delete as some keyboard layers send it, with the text U+007F.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    // The filter may not drop this event as an unwanted character, or the 2 would stay.
    QCoreApplication::sendEvent(edits[0], &del);
    EXPECT_EQ(edits[0]->text(), "");
}

TEST_F(NumEditTest, EnterAndTabMoveOnShiftTabMovesBack) {
    int killed = 0;
    QObject scope;  // the connection ends with the test body
    // The lambda refers to a local counter and the edits outlive the test body, so the connection
    // has to end before a late KillFocus can reach it.
    QObject::connect(edits[0], &CNumEdit::KillFocus, &scope, [&]() { ++killed; });
    Focus(edits[0]);
    QTest::keyClick(edits[0], Qt::Key_Return);
    EXPECT_TRUE(edits[1]->hasFocus());
    EXPECT_EQ(killed, 1) << "leaving applies the value";
    QTest::keyClick(edits[1], Qt::Key_Tab);
    EXPECT_TRUE(edits[2]->hasFocus());
    QTest::keyClick(edits[2], Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(edits[1]->hasFocus());
    // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier, and both have to move
    // back.
    QTest::keyClick(edits[1], Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(edits[0]->hasFocus());
    QTest::keyClick(edits[0], Qt::Key_Enter);
    EXPECT_TRUE(edits[1]->hasFocus());
    // The first edit was left twice, by Return and by the keypad's Enter. Moves between the other
    // edits do not count.
    EXPECT_EQ(killed, 2);
}

TEST_F(NumEditTest, TextSetByCodeRunsNoHandler) {
    int killed = 0;
    QObject scope;  // the connection ends with the test body
    QObject::connect(edits[0], &CNumEdit::KillFocus, &scope, [&]() { ++killed; });
    // The filter works on typed keys only, so code that sets a text has to supply a usable one and
    // emit KillFocus itself if the value is to be applied.
    edits[0]->setText("abc");
    EXPECT_EQ(edits[0]->text(), "abc") << "code is not filtered";
    EXPECT_EQ(killed, 0);
}

// The second argument is the Shift state: it turns Tab from next to previous, while Enter moves on
// even with Shift held.
TEST(NumEditFilterTest, ClassifiesCharacterCodes) {
    using A = CNumEdit::CharAction;
    EXPECT_EQ(CNumEdit::ClassifyChar(U'7', false), A::Pass);
    EXPECT_EQ(CNumEdit::ClassifyChar(U'-', false), A::Pass);
    EXPECT_EQ(CNumEdit::ClassifyChar(U'.', false), A::Pass);
    // Backspace arrives as a character code too, and has to pass or typed digits could not be
    // erased.
    EXPECT_EQ(CNumEdit::ClassifyChar(0x08, false), A::Pass);
    EXPECT_EQ(CNumEdit::ClassifyChar(0x0D, true), A::NextControl);
    EXPECT_EQ(CNumEdit::ClassifyChar(0x09, false), A::NextControl);
    EXPECT_EQ(CNumEdit::ClassifyChar(0x09, true), A::PreviousControl);
    EXPECT_EQ(CNumEdit::ClassifyChar(U'+', false), A::Drop);
    EXPECT_EQ(CNumEdit::ClassifyChar(0x16, false), A::Drop) << "Ctrl+V";
    EXPECT_EQ(CNumEdit::ClassifyChar(0x1B, false), A::Drop);
}

class FormEditsTest : public vq::test::FrameFixture {};

// This runs without InitialUpdate(), so the controls have to exist before it.
TEST_F(FormEditsTest, EveryEditOfTheFormIsANumEditOfItsStyle) {
    COscilloscopeView& v = View();
    const struct {
        int id;
        CNumEdit* member;
        bool digitsOnly;
    } table[] = {
        {IDC_EDIT_SCALE1, v.Form().m_editScale[0], true},
        {IDC_EDIT_SCALE2, v.Form().m_editScale[1], true},
        {IDC_EDIT_TIMEBASE, v.Form().m_editTimeBase, true},
        {IDC_EDIT_MINFREQ, v.Form().m_editMinFreq, true},
        {IDC_EDIT_TRIGGER_LEVEL, v.Form().m_editTriggerLevel, false},
        {IDC_EDIT_TRIGGER_DELAY, v.Form().m_editTriggerDelay, false},
        {IDC_EDIT_CHANNEL_DELAY, v.Form().m_editChannelDelay, false},
    };
    for (const auto& row : table) {
        // A mismatch ends the test here, before the member is dereferenced.
        ASSERT_EQ(v.Form().Control(row.id), row.member) << row.id;
        EXPECT_EQ(row.member->IsDigitsOnly(), row.digitsOnly) << row.id;
    }
    // The count matches the rows of the table, so a line edit added anywhere in the view fails
    // here until the table covers it.
    EXPECT_EQ(v.findChildren<QLineEdit*>().size(), 7);
}

TEST_F(FormEditsTest, EnterInTheTriggerLevelMovesToTheTriggerDelay) {
    InitialUpdate();
    frame->show();
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    COscilloscopeView& v = View();
    v.Form().m_editTriggerLevel->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(v.Form().m_editTriggerLevel->hasFocus());
    // End puts the cursor behind the existing text. The x is dropped and the 7 appended, so "507"
    // also shows that the level started as "50".
    QTest::keyClick(v.Form().m_editTriggerLevel, Qt::Key_End);
    QTest::keyClicks(v.Form().m_editTriggerLevel, "x7");
    EXPECT_EQ(v.Form().m_editTriggerLevel->text(), "507");
    QTest::keyClick(v.Form().m_editTriggerLevel, Qt::Key_Return);
    EXPECT_TRUE(v.Form().m_editTriggerDelay->hasFocus());
    QTest::keyClick(v.Form().m_editTriggerDelay, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(v.Form().m_editTriggerLevel->hasFocus());
}

}  // namespace
