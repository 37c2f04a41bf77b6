// The numeric edit box.
#include "view/num_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace {

constexpr char32_t kBackspace = 0x08;
constexpr char32_t kTab = 0x09;
constexpr char32_t kEnter = 0x0D;

}  // namespace

CNumEdit::CharAction CNumEdit::ClassifyChar(char32_t code, bool shift) {
    if ((code >= U'0' && code <= U'9') || code == U'-' || code == U'.' || code == kBackspace) {
        return CharAction::Pass;
    }
    if (code == kEnter) {
        return CharAction::NextControl;
    }
    if (code == kTab) {
        return shift ? CharAction::PreviousControl : CharAction::NextControl;
    }
    return CharAction::Drop;
}

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent) {
    // Text composed by an input method would arrive without passing the character filter.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

CNumEdit::~CNumEdit() = default;

// Tab and Shift+Tab would otherwise be taken by QWidget's focus chain before the filter sees
// them; the edit wants every key, as DLGC_WANTALLKEYS asks of the dialog manager.
bool CNumEdit::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (FilterKey(key)) {
                return true;
            }
        }
    }
    return QLineEdit::event(e);
}

void CNumEdit::keyPressEvent(QKeyEvent* e) {
    if (FilterKey(e)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

bool CNumEdit::FilterKey(QKeyEvent* e) {
    // The character the key produces; keys without one (arrows, Delete, Home) are not
    // characters and go to the edit control as they are.
    char32_t code = 0;
    switch (e->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            code = kTab;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            code = kEnter;
            break;
        case Qt::Key_Backspace:
            code = kBackspace;
            break;
        case Qt::Key_Delete:
            // Some keyboard layers give Delete the text U+007F; it is an editing key, not a
            // character, and edits as usual.
            return false;
        default: {
            const QString text = e->text();
            if (text.isEmpty()) {
                return false;
            }
            code = text.toUcs4().value(0);
            break;
        }
    }
    const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0 || e->key() == Qt::Key_Backtab;
    switch (ClassifyChar(code, shift)) {
        case CharAction::Pass:
            // The number style of the control refuses everything but digits and Backspace.
            return m_digitsOnly && code != kBackspace && (code < U'0' || code > U'9');
        case CharAction::NextControl:
            MoveFocus(false);
            return true;
        case CharAction::PreviousControl:
            MoveFocus(true);
            return true;
        case CharAction::Drop:
            return true;
    }
    return true;
}

void CNumEdit::MoveFocus(bool previous) {
    focusNextPrevChild(!previous);
}

void CNumEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    emit KillFocus();
}
