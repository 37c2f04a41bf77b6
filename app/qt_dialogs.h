#pragma once
// The real dialogs behind the message-box and file-dialog seams.

// Installs handlers that show a QMessageBox and a QFileDialog.
void InstallQtDialogHandlers();
