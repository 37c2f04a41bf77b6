/*
 * Keeps one process-wide handler in a function-local static, built on first use; requests go
 * straight to it, and installing another hands back the previous one.
 */
#include "platform/file_dialog.h"

#include <utility>

namespace vq::platform {
namespace {

FileDialogHandler& Handler() {
    static FileDialogHandler handler;
    return handler;
}

}  // namespace

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
    return std::exchange(Handler(), std::move(handler));
}

std::string FileDialog(const FileDialogRequest& request) {
    return Handler() ? Handler()(request) : std::string();
}

}  // namespace vq::platform
