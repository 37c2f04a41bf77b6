/*
 * Installs a message handler for the object's lifetime and puts the earlier one back on
 * destruction, so nested captures must end in the reverse order they began. Requests are kept in
 * order of arrival, which FirstText and ToJson rely on.
 */
#include "remote/message_capture.h"

#include <QJsonObject>

#include <utility>

namespace vq::remote {

CMessageCapture::CMessageCapture() {
    m_previous = platform::SetMessageHandler([this](const platform::MessageRequest& request) {
        m_messages.push_back(request);
        return request.buttons == platform::MessageButtons::RetryCancel
                   ? platform::MessageResult::Cancel
                   : platform::MessageResult::Ok;
    });
}

CMessageCapture::~CMessageCapture() {
    platform::SetMessageHandler(std::move(m_previous));
}

QString CMessageCapture::FirstText() const {
    // Nothing captured gives a null string, since front() on an empty vector is undefined.
    return m_messages.empty() ? QString() : QString::fromStdString(m_messages.front().text);
}

QJsonArray CMessageCapture::ToJson() const {
    QJsonArray list;
    for (const platform::MessageRequest& m : m_messages) {
        QJsonObject o;
        o.insert(QStringLiteral("caption"), QString::fromStdString(m.caption));
        o.insert(QStringLiteral("text"), QString::fromStdString(m.text));
        list.append(o);
    }
    return list;
}

}  // namespace vq::remote
