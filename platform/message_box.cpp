#include "platform/message_box.h"

#include <cstdio>
#include <utility>

namespace vq::platform {
namespace {

MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
    return std::exchange(Handler(), std::move(handler));
}

MessageResult MessageBox(const MessageRequest& request) {
    if (Handler()) {
        return Handler()(request);
    }
    // Without a user interface the message still reaches someone, and nothing is retried.
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return request.buttons == MessageButtons::RetryCancel ? MessageResult::Cancel
                                                          : MessageResult::Ok;
}

}  // namespace vq::platform
