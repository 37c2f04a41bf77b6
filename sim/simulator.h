#pragma once
// The hestral-sim program around the engine: options, the presence mutex, publishing the
// areas, pacing by the clock, status lines, and a clean withdrawal at the end.
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "sim/zmq_source.h"

namespace vq::sim {

struct SimulatorOptions {
    double durationSeconds = 0.0;  // wall-clock seconds; 0 runs until SIGINT or SIGTERM
    double speed = 1.0;            // times real time; 0 as fast as possible
    std::uint64_t seed = 1;
    bool chaos = false;
    std::uint32_t fastChannels = 0;  // --fast-channels; 0: the start-up map alone
    bool quiet = false;
    QString replayPath;
    QString replayStream;    // --replay-stream
    QString replayChannels;  // --replay-channels
    double replayStart = 0.0;
    bool replayOnce = false;
    double rawRate = 0.0;
    std::uint32_t rawChannels = 0;
    double rawUvPerBit = 0.0;
    std::uint64_t rawOffset = 0;
    ZmqSourceOptions zmq;  // --zmq ENDPOINT and its options
};

enum class ParseOutcome { Run, ExitSuccess, ExitFailure };

// Parses the command line (args[0] is the program). For the exits, `message` holds the help
// text or the error to print.
ParseOutcome ParseSimulatorArgs(const QStringList& args, SimulatorOptions* options,
                                QString* message);

// Runs until the duration has passed or `stopSignal` becomes non-zero (a signal number).
// Returns the process exit status: 0, or 1 when the simulator could not start.
int RunSimulator(const SimulatorOptions& options, const std::atomic<int>& stopSignal,
                 std::FILE* out, std::FILE* err);

}  // namespace vq::sim
