// QMessageBox and QFileDialog behind the seams.
#include "app/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "platform/file_dialog.h"
#include "platform/message_box.h"

namespace {

// Shows the box modally and returns once it is closed. The cast checks nothing, so the owner must
// really be a QWidget; a null owner, as at start-up, gives a box without a parent.
vq::platform::MessageResult ShowMessageBox(const vq::platform::MessageRequest& request) {
    QMessageBox box(static_cast<QWidget*>(request.owner));
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.text));
    switch (request.icon) {
        case vq::platform::MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case vq::platform::MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case vq::platform::MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case vq::platform::MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    if (request.buttons == vq::platform::MessageButtons::RetryCancel) {
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Retry);
        // Escape and the window's close button count as Cancel, which ends the retry loop in
        // COscilloscopeApp::InitInstance.
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Retry ? vq::platform::MessageResult::Retry
                                                : vq::platform::MessageResult::Cancel;
    }
    // Any request other than RetryCancel gets a single OK button, and the result is Ok however the
    // box was closed.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return vq::platform::MessageResult::Ok;
}

// Returns the chosen path, or an empty string when the user cancels, so callers must test for
// empty before using it.
std::string ShowFileDialog(const vq::platform::FileDialogRequest& request) {
    QFileDialog dialog(static_cast<QWidget*>(request.owner));
    dialog.setNameFilter(QString::fromStdString(request.filter));
    // Added by Qt to a typed name that has no extension of its own.
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile accepts a name that does not exist yet, which saving needs; ExistingFile below
        // refuses one.
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.suggestedName.empty()) {
            dialog.selectFile(QString::fromStdString(request.suggestedName));
        }
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace

// Has to run before the first request that should appear as a Qt dialog.
// COscilloscopeApp::InitInstance can already make one when the link does not open.
void InstallQtDialogHandlers() {
    vq::platform::SetMessageHandler(ShowMessageBox);
    vq::platform::SetFileDialogHandler(ShowFileDialog);
}
