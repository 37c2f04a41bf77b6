#pragma once
// While a remote call runs, what the program would show in a message box is collected instead
// and becomes the call's error: no window pops up on a script's behalf, and the script learns
// what a user would have read. Boxes are answered as a user dismissing them would: OK, or
// Cancel where Retry is offered.
#include <QJsonArray>
#include <QString>

#include <vector>

#include "platform/message_box.h"

namespace vq::remote {

class CMessageCapture {
  public:
    CMessageCapture();
    ~CMessageCapture();
    CMessageCapture(const CMessageCapture&) = delete;
    CMessageCapture& operator=(const CMessageCapture&) = delete;

    bool Empty() const { return m_messages.empty(); }
    // The first message's text (what a box would have said first).
    QString FirstText() const;
    // [{"caption": ..., "text": ...}, ...]
    QJsonArray ToJson() const;

  private:
    std::vector<platform::MessageRequest> m_messages;
    platform::MessageHandler m_previous;
};

}  // namespace vq::remote
