// The oscilloscope program.
#include <QApplication>

#include "app/automation.h"
#include "app/command_line.h"
#include "app/measure_tools.h"
#include "app/oscilloscope_app.h"
#include "app/qt_dialogs.h"
#include "app/termination_signals.h"
#include "remote/scope_remote.h"

// Takes the program from its command line to its exit code. A command line answered on its own
// returns before any Qt object exists. Otherwise handlers are installed before the application
// object starts, and the window's signal, automation and remote hooks before the event loop runs.
int main(int argc, char** argv) {
    if (const auto answered = vq::app::AnswerCommandLine(argc, argv)) {
        return *answered;
    }
    QApplication qtApp(argc, argv);
    InstallQtDialogHandlers();
    vq::app::InstallAutomationHandlers();
    // Declared after qtApp, so it is destroyed first, while Qt still exists.
    COscilloscopeApp theApp;
    if (!theApp.InitInstance()) {
        return theApp.ExitInstance();
    }
    int code = 0;
    // Without a main window (Cancel in the retry box) the message loop ends at once.
    if (theApp.MainWindow() != nullptr) {
        vq::app::CloseOnTerminationSignals(theApp.MainWindow());
        vq::app::StartAutomation(theApp.MainWindow());
        vq::remote::StartRemoteIfEnabled(theApp.MainWindow(), theApp.MainWindow()->View(),
                                         theApp.MainWindow()->MeasureTools());
        code = qtApp.exec();
    }
    return theApp.ExitInstance(code);
}
