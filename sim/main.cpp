// hestral-sim: a stand-in for the acquisition application (see sim/README.md).
#include <QCoreApplication>

#include <atomic>
#include <cstdio>

#include "platform/stop_signals.h"
#include "sim/simulator.h"

namespace {

// The same flag goes to RunStoppable by address and to the simulator by reference. It is atomic
// because it may change while the simulator reads it.
std::atomic<int> g_stopSignal{0};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("hestral-sim");

    vq::sim::SimulatorOptions options;
    QString message;
    // The application object must exist by now, since arguments() gets its list from it. A text
    // for the user ends the program here, before any simulation starts.
    switch (vq::sim::ParseSimulatorArgs(QCoreApplication::arguments(), &options, &message)) {
        case vq::sim::ParseOutcome::ExitSuccess:
            std::fputs(message.toLocal8Bit().constData(), stdout);
            return 0;
        case vq::sim::ParseOutcome::ExitFailure:
            std::fprintf(stderr, "hestral-sim: %s", message.toLocal8Bit().constData());
            return 1;
        case vq::sim::ParseOutcome::Run:
            break;
    }

    return vq::platform::RunStoppable(&g_stopSignal, [&] {
        return vq::sim::RunSimulator(options, g_stopSignal, stdout, stderr);
    });
}
