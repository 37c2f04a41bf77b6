#pragma once
// The seam for file dialogs: the application installs a handler that shows a real dialog,
// tests install one that answers with a scripted path. An empty result means "cancelled".
#include <functional>
#include <string>

namespace vq::platform {

struct FileDialogRequest {
    bool save = false;          // save dialog (confirm overwrite) or open (must exist)
    std::string filter;         // in Qt's form, e.g. "Oscilloscope Configuration File (*.ocf)"
    std::string defaultSuffix;  // e.g. "ocf"
    std::string suggestedName;  // save dialogs: the file name offered at first (may be empty)
    void* owner = nullptr;      // a QWidget* when the dialog belongs to a window
};

using FileDialogHandler = std::function<std::string(const FileDialogRequest&)>;

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
// The chosen path, or an empty string when the user cancelled (or no handler is installed).
std::string FileDialog(const FileDialogRequest& request);

}  // namespace vq::platform
