#pragma once
// The numeric edit box of the form: lets only the characters of a decimal number through and
// turns Enter and Tab into focus moves, so that Enter applies the typed value (the view takes a
// value when its edit loses the focus).
#include <QLineEdit>

class QFocusEvent;
class QKeyEvent;

class CNumEdit : public QLineEdit {
    Q_OBJECT
  public:
    // What happens to one typed character.
    enum class CharAction { Pass, NextControl, PreviousControl, Drop };

    // The character filter, by character code; `shift` tells a Tab from a Shift+Tab.
    static CharAction ClassifyChar(char32_t code, bool shift);

    explicit CNumEdit(QWidget* parent = nullptr);
    ~CNumEdit() override;

    // The edit control's own number style: after the filter it refuses everything but digits
    // (and Backspace), so "-" and "." never reach the text.
    void SetDigitsOnly(bool digitsOnly) { m_digitsOnly = digitsOnly; }
    bool IsDigitsOnly() const { return m_digitsOnly; }

  signals:
    // The edit lost the keyboard focus (EN_KILLFOCUS). Never emitted for text set by code.
    void KillFocus();

  protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    // WM_NEXTDLGCTL to the form: the next or the previous tab stop gets the focus.
    void MoveFocus(bool previous);
    // True when the key was consumed (moved the focus or was dropped).
    bool FilterKey(QKeyEvent* e);

    bool m_digitsOnly = false;
};
