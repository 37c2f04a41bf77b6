#pragma once
// The one seam for modal message boxes. Code that must ask or tell the user calls
// MessageBox(); the application installs a handler that shows a real dialog, tests install
// one that records the text and answers with a scripted button.
#include <functional>
#include <string>

namespace vq::platform {

enum class MessageIcon { None, Information, Warning, Error };
enum class MessageButtons { Ok, RetryCancel };
enum class MessageResult { Ok, Retry, Cancel };

struct MessageRequest {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    void* owner = nullptr;  // a QWidget* when the box belongs to a window
};

using MessageHandler = std::function<MessageResult(const MessageRequest&)>;

// Returns the handler that was installed before.
MessageHandler SetMessageHandler(MessageHandler handler);
MessageResult MessageBox(const MessageRequest& request);

// The application's name: the caption of boxes that name no other.
inline constexpr const char* kAppName = "Oscilloscope";

}  // namespace vq::platform
