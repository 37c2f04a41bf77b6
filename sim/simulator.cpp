#include "sim/simulator.h"

#include <QCommandLineParser>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <thread>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"
#include "sim/sim_engine.h"

namespace vq::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFastBatchTicks = kTicksPerSecond / 1000;  // 1 ms per batch at speed 0
// When the process was held up, catch up in slices so that the queue keeps being served.
constexpr std::uint64_t kMaxBatchTicks = kTicksPerSecond / 10;
constexpr auto kPacingStep = std::chrono::milliseconds(1);

void PrintSummary(std::FILE* out, double seconds, int signal, const SimStats& s) {
    std::fprintf(
        out,
        "hestral-sim: stopped after %.1f s%s: %llu packets (%llu group packets), "
        "%llu requests handled, %llu refused, %llu queue packets skipped, "
        "%llu chaos moves\n",
        seconds, signal == 0 ? "" : (signal == SIGINT ? " (SIGINT)" : " (SIGTERM)"),
        static_cast<unsigned long long>(s.packets), static_cast<unsigned long long>(s.groupPackets),
        static_cast<unsigned long long>(s.requests), static_cast<unsigned long long>(s.rejected),
        static_cast<unsigned long long>(s.skipped), static_cast<unsigned long long>(s.chaosMoves));
    std::fflush(out);
}

}  // namespace

ParseOutcome ParseSimulatorArgs(const QStringList& args, SimulatorOptions* options,
                                QString* message) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Stands in for the acquisition application: publishes the shared areas, streams "
        "simulated neural data into the receive ring and applies sampling requests from the "
        "transmit queue.");
    const QCommandLineOption help({"h", "help"}, "Shows this help.");
    const QCommandLineOption duration(
        "duration", "Stops after SECONDS of wall-clock time (default: run until SIGINT/SIGTERM).",
        "SECONDS");
    const QCommandLineOption speed(
        "speed", "Runs X times faster than real time; 0 runs as fast as possible (default 1).",
        "X");
    const QCommandLineOption seed("seed", "Seed of every simulated signal (default 1).", "N");
    const QCommandLineOption chaos(
        "chaos",
        "Now and then moves a random channel out of the 30 kS/s group 5, as another "
        "program would.");
    const QCommandLineOption replay(
        "replay",
        "Plays a 16-bit PCM WAV recording (any rate and channel count) onto the "
        "analog inputs: file channel k on ainp(k+1), resampled to 30 kS/s, looped.",
        "FILE.wav");
    const QCommandLineOption quiet("quiet", "Prints no status lines.");
    parser.addOptions({help, duration, speed, seed, chaos, replay, quiet});

    if (!parser.parse(args)) {
        *message = parser.errorText() + "\n";
        return ParseOutcome::ExitFailure;
    }
    if (parser.isSet(help)) {
        *message = parser.helpText();
        return ParseOutcome::ExitSuccess;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *message = "Unexpected argument: " + parser.positionalArguments().first() + "\n";
        return ParseOutcome::ExitFailure;
    }
    bool ok = true;
    if (parser.isSet(duration)) {
        options->durationSeconds = parser.value(duration).toDouble(&ok);
        if (!ok || !std::isfinite(options->durationSeconds) || options->durationSeconds < 0) {
            *message = "--duration needs a number of seconds >= 0\n";
            return ParseOutcome::ExitFailure;
        }
    }
    if (parser.isSet(speed)) {
        options->speed = parser.value(speed).toDouble(&ok);
        if (!ok || !std::isfinite(options->speed) || options->speed < 0) {
            *message = "--speed needs a factor >= 0\n";
            return ParseOutcome::ExitFailure;
        }
    }
    if (parser.isSet(seed)) {
        options->seed = parser.value(seed).toULongLong(&ok);
        if (!ok) {
            *message = "--seed needs an unsigned integer\n";
            return ParseOutcome::ExitFailure;
        }
    }
    options->chaos = parser.isSet(chaos);
    options->quiet = parser.isSet(quiet);
    options->replayPath = parser.value(replay);
    return ParseOutcome::Run;
}

int RunSimulator(const SimulatorOptions& options, const std::atomic<int>& stopSignal,
                 std::FILE* out, std::FILE* err) {
    SimOptions engineOptions;
    engineOptions.seed = options.seed;
    engineOptions.chaos = options.chaos;
    if (!options.replayPath.isEmpty()) {
        std::string reason;
        auto wav = LoadWav(options.replayPath.toStdString(), &reason);
        if (!wav) {
            std::fprintf(err, "hestral-sim: cannot replay %s: %s\n",
                         options.replayPath.toLocal8Bit().constData(), reason.c_str());
            return 1;
        }
        engineOptions.replay = std::make_shared<const WavData>(std::move(*wav));
    }

    // The presence mutex first: publishing would remove a running publisher's objects.
    platform::CPresenceLock presence;
    if (presence.Acquire(link::kAppMutexName) != platform::PlatformError::None) {
        std::fprintf(err,
                     "hestral-sim: an acquisition application is already running (%s is "
                     "held); not starting\n",
                     link::kAppMutexName);
        return 1;
    }
    const link::LinkResult opened = link::LinkOpen(1);
    if (opened != link::kLinkOk) {
        std::fprintf(err, "hestral-sim: cannot publish the shared areas (link result %u)\n",
                     link::ToCode(opened));
        return 1;
    }

    const SimAreas areas{link::LinkAreaData(link::kAreaReceive),
                         link::LinkAreaData(link::kAreaTransmit),
                         link::LinkAreaData(link::kAreaConfig)};
    CSimEngine engine(areas, engineOptions, [] { link::LinkSignalData(); });
    engine.PublishConfig();
    if (!options.quiet) {
        std::fprintf(out, "hestral-sim: running (seed %llu, speed %g%s%s%s)\n",
                     static_cast<unsigned long long>(options.seed), options.speed,
                     options.chaos ? ", chaos" : "",
                     options.replayPath.isEmpty() ? "" : ", replaying ",
                     options.replayPath.toLocal8Bit().constData());
        std::fflush(out);
    }

    const Clock::time_point start = Clock::now();
    Clock::time_point nextStatus = start + std::chrono::seconds(1);
    std::uint64_t packetsAtStatus = 0;
    const auto limit = std::chrono::duration<double>(options.durationSeconds);
    while (stopSignal.load() == 0) {
        const Clock::time_point now = Clock::now();
        const std::chrono::duration<double> elapsed = now - start;
        if (options.durationSeconds > 0 && elapsed >= limit) {
            break;
        }
        if (options.speed == 0) {
            engine.RunUntil(engine.Now() + kFastBatchTicks);
        } else {
            const auto due =
                static_cast<std::uint64_t>(elapsed.count() * kTicksPerSecond * options.speed);
            engine.RunUntil(std::min(due, engine.Now() + kMaxBatchTicks));
        }
        if (now >= nextStatus) {
            // Nobody else writes the alive word; restoring it costs nothing.
            platform::StoreRelease(platform::WordAt(areas.config, link::kCfgAliveOffset),
                                   link::kAliveValue);
            const SimStats& s = engine.Stats();
            if (!options.quiet) {
                std::fprintf(out,
                             "hestral-sim: %.0f s, %llu packets, %llu packets/s, %llu requests\n",
                             elapsed.count(), static_cast<unsigned long long>(s.packets),
                             static_cast<unsigned long long>(s.packets - packetsAtStatus),
                             static_cast<unsigned long long>(s.requests));
                std::fflush(out);
            }
            packetsAtStatus = s.packets;
            nextStatus += std::chrono::seconds(1);
        }
        if (options.speed != 0) {
            std::this_thread::sleep_for(kPacingStep);
        }
    }

    const std::chrono::duration<double> ran = Clock::now() - start;
    const SimStats stats = engine.Stats();
    // Clears the alive word and removes every object; the presence mutex goes last, so that a
    // successor never starts while our objects are still being removed.
    link::LinkClose(1);
    presence.Release();
    PrintSummary(out, ran.count(), stopSignal.load(), stats);
    return 0;
}

}  // namespace vq::sim
