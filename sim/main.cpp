// hestral-sim: a stand-in for the acquisition application (see sim/README.md).
#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "sim/simulator.h"

namespace {

std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int signal) {
    g_stopSignal.store(signal);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("hestral-sim");

    vq::sim::SimulatorOptions options;
    QString message;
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

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Past a file size limit (ulimit -f) a shared object's sizing fails with an error the
    // simulator reports and cleans up after, instead of the signal ending it with the objects
    // made so far left behind.
    std::signal(SIGXFSZ, SIG_IGN);

    return vq::sim::RunSimulator(options, g_stopSignal, stdout, stderr);
}
