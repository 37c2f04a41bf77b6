/*
 * Turns command-line arguments into options and runs the simulator from start to clean exit.
 * ParseSimulatorArgs checks each value and tells the caller whether to run. RunSimulator then
 * hands over to the network variant when an endpoint is set; otherwise it opens the recording if
 * there is one, takes the presence mutex, opens the link, publishes the configuration and steps
 * the engine in batches until a signal, the duration or the end of a replay played once. That
 * order matters: failures up to the link leave nothing published, and teardown closes the link
 * before giving up the mutex.
 */
#include "sim/simulator.h"

#include <QCommandLineParser>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/ipc_names.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"
#include "platform/standard_options.h"
#include "sim/channel_map.h"
#include "sim/replay/recording.h"
#include "sim/replay/replay_plan.h"
#include "sim/replay/replay_source.h"
#include "sim/sim_engine.h"
#include "sim/zmq_source.h"

namespace vq::sim {

namespace {

using Clock = std::chrono::steady_clock;

// With the engine's 300 ticks to 10 ms, this is 30 ticks and the catch-up limit below is 3000.
constexpr std::uint64_t kFastBatchTicks = kTicksPerSecond / 1000;  // 1 ms per batch at speed 0
// When the process was held up, catch up in slices so that the queue keeps being served.
constexpr std::uint64_t kMaxBatchTicks = kTicksPerSecond / 10;
// Sleep between batches once the schedule is met. At speed 1 a batch then covers about a
// millisecond, or longer when the system wakes the thread late; the next target comes from the
// clock, so late wake-ups do not add up.
constexpr auto kPacingStep = std::chrono::milliseconds(1);

// `signal` is 0 when the run ended by itself, through the duration or the end of a replay played
// once; the line then names no signal. The counters are cast to unsigned long long because the
// type behind uint64_t differs between platforms and must match %llu.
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

// "33-128,132-144": the channels 1..144 that the recording leaves to the simulated signals.
std::string SimulatedChannels(const replay::CReplaySource& source) {
    std::string out;
    // Walks the channels once, jumping over filled ones and closing each unfilled run as one
    // entry. If the recording fills 1..32 and 129..131, c stops at 33, the run grows to 128, c
    // resumes at 129, and the next run is 132..144.
    std::uint32_t c = 1;
    while (c <= replay::kReplayLanes) {
        if (source.Fills(c)) {
            ++c;
            continue;
        }
        std::uint32_t last = c;
        // The bound is tested before Fills, so Fills is never asked about a channel beyond the
        // last lane.
        while (last + 1 <= replay::kReplayLanes && !source.Fills(last + 1)) {
            ++last;
        }
        out += (out.empty() ? "" : ",") + std::to_string(c);
        // A run of one channel is written as a single number, "5" and not "5-5".
        if (last != c) {
            out += "-" + std::to_string(last);
        }
        c = last + 1;
    }
    return out.empty() ? "none" : out;
}

// Opens and checks the recording before anything is published, so that bad input leaves no
// trace. On failure `failure` is the one line to print, naming the file and what is wrong;
// `warning` is a line to print before running, or empty.
bool OpenReplay(const SimulatorOptions& options, std::string* failure, std::string* warning,
                std::shared_ptr<replay::CReplaySource>* source) {
    replay::RecordingOptions ro;
    ro.stream = options.replayStream.toStdString();
    ro.rawRate = options.rawRate;
    ro.rawChannels = options.rawChannels;
    ro.rawUvPerBit = options.rawUvPerBit;
    ro.rawOffset = options.rawOffset;
    const QByteArray path = options.replayPath.toLocal8Bit();
    // Shared by the opening and planning steps. Planning runs only if opening succeeded, so the
    // text belongs to the step that failed, and an empty plan below stands for either failure.
    std::string reason;
    std::unique_ptr<replay::CRecording> recording =
        replay::OpenRecording(options.replayPath.toStdString(), ro, &reason);
    std::optional<replay::ReplayPlan> plan;
    if (recording) {
        replay::ReplaySettings settings;
        settings.channels = options.replayChannels.toStdString();
        settings.startSeconds = options.replayStart;
        settings.once = options.replayOnce;
        plan = replay::PlanReplay(*recording, settings, &reason);
    }
    const std::string prefix = "hestral-sim: cannot replay " + path.toStdString() + ": ";
    if (!plan) {
        *failure = prefix + reason + "\n";
        return false;
    }
    // Read before the recording is moved into the source; after the move this pointer is null. A
    // warning does not stop the replay.
    if (!recording->Warning().empty()) {
        *warning =
            "hestral-sim: warning: " + path.toStdString() + ": " + recording->Warning() + "\n";
    }
    *source = std::make_shared<replay::CReplaySource>(std::move(recording), *plan);
    // The source can report an error of its own once built. `*source` is already set by then, so
    // the caller must go by the return value and not by whether the pointer is null.
    if (!(*source)->Error().empty()) {
        *failure = prefix + (*source)->Error() + "\n";
        return false;
    }
    return true;
}

// "cannot create the receive ring vqRECbuffer: /dev/shm/vqRECbuffer.1000 is a folder".
std::string LinkFailure(link::LinkResult result) {
    // One row for each object whose creation can fail. The name and size go to ObjectProblem,
    // which supplies the cause after the colon. A new creation result in the link needs a row
    // here, or it falls through to the bare number at the end. The returned text has no program
    // name and no line end; RunSimulator adds both.
    const struct {
        link::LinkResult result;
        const char* what;
        const char* name;
        std::size_t size;
    } objects[] = {
        {link::kLinkCreateReceiveFailed, "the receive ring", link::kReceiveName,
         link::kReceiveSize},
        {link::kLinkCreateTransmitFailed, "the transmit queue", link::kTransmitName,
         link::kTransmitSize},
        {link::kLinkCreateAuxTransmitFailed, "the second transmit queue", link::kAuxTransmitName,
         link::kAuxTransmitSize},
        {link::kLinkCreateConfigFailed, "the configuration area", link::kConfigName,
         link::kConfigSize},
        {link::kLinkCreatePcStatusFailed, "the status area", link::kPcStatusName,
         link::kPcStatusSize},
        {link::kLinkCreateSpikeFailed, "the spike area", link::kSpikeName, link::kSpikeSize},
        {link::kLinkCreateEventFailed, "the signal event", link::kEventName, 64},
    };
    for (const auto& o : objects) {
        if (o.result == result) {
            return std::string("cannot create ") + o.what + " " + o.name + ": " +
                   platform::ObjectProblem(o.name, o.size);
        }
    }
    return "cannot publish the shared areas (link result " + std::to_string(link::ToCode(result)) +
           ")";
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : (signal == SIGTERM ? "SIGTERM" : "a signal");
}

std::string ReplayStatus(const replay::CReplaySource& source, std::uint64_t tick) {
    const replay::CRecording& r = source.Recording();
    char text[160];
    // LoopsAt counts from 0 and people count from 1, hence the + 1. At 30000 S/s, frame 45000 of
    // 90000 in the first pass reads "1.500 of 3.000 s, loop 1". The channel list is appended as a
    // string afterwards because its length varies and snprintf would cut it at the buffer's end.
    std::snprintf(text, sizeof text, "; %.3f of %.3f s, loop %llu",
                  static_cast<double>(source.FrameAt(tick)) / r.SampleRate(),
                  static_cast<double>(r.Frames()) / r.SampleRate(),
                  static_cast<unsigned long long>(source.LoopsAt(tick)) + 1);
    return std::string(text) + ", simulated channels " + SimulatedChannels(source);
}

}  // namespace

// On Run the options are filled and `message` is left alone; on the other outcomes `message` holds
// the text to print. Values are written into `options` as they are read, so after ExitFailure some
// may already be changed and the struct should not be used. Options with a numeric value are
// assigned only when given, which keeps the caller's defaults for the rest.
ParseOutcome ParseSimulatorArgs(const QStringList& args, SimulatorOptions* options,
                                QString* message) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Stands in for the acquisition application: publishes the shared areas, streams "
        "simulated neural data into the receive ring and applies sampling requests from the "
        "transmit queue.");
    const QCommandLineOption help({"h", "help"}, "Shows this help.");
    const QCommandLineOption version("version", "Shows the version.");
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
    const QCommandLineOption fastChannels(
        "fast-channels",
        "Streams channels 1..N (1 to 128) at 30 kS/s in group 5 from the start, as a "
        "many-channel rig does; the other channels keep their groups.",
        "N");
    const QCommandLineOption replay(
        "replay",
        "Plays a recording: electrode channels on channels 1..128, the others on the analog "
        "inputs 129..144, at 30 kS/s, looped. PATH is an Open Ephys binary or legacy folder "
        "(or one of its files), a SpikeGLX .bin, an Intan .rhd (or info.rhd folder), an "
        "EDF/BDF, an NWB file, a sound file (WAV, FLAC, ...) or, with --raw-*, raw int16.",
        "PATH");
    const QCommandLineOption replayStream(
        "replay-stream", "Open Ephys binary: the continuous stream to play (default: first).",
        "NAME");
    const QCommandLineOption replayChannels(
        "replay-channels", "The recording's channels to play, 1-based, in order, e.g. 9-16,3.",
        "LIST");
    const QCommandLineOption replayStart("replay-start", "Starts SECONDS into the recording.",
                                         "SECONDS");
    const QCommandLineOption replayOnce("replay-once", "Plays the recording once, then stops.");
    const QCommandLineOption rawRate("raw-rate", "Raw int16 replay: sample rate.", "HZ");
    const QCommandLineOption rawChannels("raw-channels", "Raw int16 replay: channels per frame.",
                                         "N");
    const QCommandLineOption rawUv("raw-uv-per-bit", "Raw int16 replay: uV per bit.", "X");
    const QCommandLineOption rawOffset("raw-offset", "Raw int16 replay: bytes before the data.",
                                       "BYTES");
    const QCommandLineOption quiet("quiet", "Prints no status lines.");
    parser.addOptions({help, version, duration, speed, seed, chaos, fastChannels, replay,
                       replayStream, replayChannels, replayStart, replayOnce, rawRate, rawChannels,
                       rawUv, rawOffset, quiet});
    // The network options have to be registered before parse(), which rejects names it does not
    // know.
    AddZmqOptions(&parser);

    // Qt takes the first element of `args` as the program name, so the caller must pass the full
    // list. An unknown option fails here even next to --help, while a bad value does not: "--help
    // --speed x" still shows the help, since values are converted further down.
    if (!parser.parse(args)) {
        *message = parser.errorText() + "\n";
        return ParseOutcome::ExitFailure;
    }
    if (parser.isSet(help)) {
        *message = parser.helpText();
        return ParseOutcome::ExitSuccess;
    }
    if (parser.isSet(version)) {
        *message = QString::fromStdString(platform::VersionText("hestral-sim"));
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
    if (parser.isSet(fastChannels)) {
        options->fastChannels = parser.value(fastChannels).toUInt(&ok);
        // 0 is refused on the command line although the engine takes it as "no fast channels";
        // leaving the option out is the way to ask for that.
        if (!ok || options->fastChannels < 1 || options->fastChannels > kMaxFastChannels) {
            *message = QString("--fast-channels needs a channel count from 1 to %1\n")
                           .arg(kMaxFastChannels);
            return ParseOutcome::ExitFailure;
        }
    }
    options->chaos = parser.isSet(chaos);
    options->quiet = parser.isSet(quiet);
    // value() gives an empty string for an option that was not set, and an empty path is what
    // means "no replay" from here on.
    options->replayPath = parser.value(replay);
    options->replayStream = parser.value(replayStream);
    options->replayChannels = parser.value(replayChannels);
    options->replayOnce = parser.isSet(replayOnce);
    if (parser.isSet(replayStart)) {
        options->replayStart = parser.value(replayStart).toDouble(&ok);
        if (!ok || !std::isfinite(options->replayStart) || options->replayStart < 0) {
            *message = "--replay-start needs a number of seconds >= 0\n";
            return ParseOutcome::ExitFailure;
        }
    }
    if (parser.isSet(rawRate)) {
        options->rawRate = parser.value(rawRate).toDouble(&ok);
        if (!ok || !std::isfinite(options->rawRate) || options->rawRate <= 0) {
            *message = "--raw-rate needs a rate in Hz > 0\n";
            return ParseOutcome::ExitFailure;
        }
    }
    if (parser.isSet(rawChannels)) {
        options->rawChannels = parser.value(rawChannels).toUInt(&ok);
        if (!ok || options->rawChannels == 0) {
            *message = "--raw-channels needs a channel count > 0\n";
            return ParseOutcome::ExitFailure;
        }
    }
    if (parser.isSet(rawUv)) {
        options->rawUvPerBit = parser.value(rawUv).toDouble(&ok);
        if (!ok || !std::isfinite(options->rawUvPerBit) || options->rawUvPerBit <= 0) {
            *message = "--raw-uv-per-bit needs a scale > 0\n";
            return ParseOutcome::ExitFailure;
        }
    }
    if (parser.isSet(rawOffset)) {
        options->rawOffset = parser.value(rawOffset).toULongLong(&ok);
        if (!ok) {
            *message = "--raw-offset needs a byte count\n";
            return ParseOutcome::ExitFailure;
        }
    }
    // Goes by whether an option was given, not by its value, so "--replay-start 0" without
    // --replay is refused too instead of being silently ignored.
    const bool anyReplayOption = parser.isSet(replayStream) || parser.isSet(replayChannels) ||
                                 parser.isSet(replayStart) || options->replayOnce ||
                                 parser.isSet(rawRate) || parser.isSet(rawChannels) ||
                                 parser.isSet(rawUv) || parser.isSet(rawOffset);
    if (anyReplayOption && options->replayPath.isEmpty()) {
        *message = "the --replay-* and --raw-* options need --replay PATH\n";
        return ParseOutcome::ExitFailure;
    }
    std::string zmqError;
    // The endpoint is looked at only after ReadZmqOptions succeeded, so an error in the network
    // options is reported ahead of the conflict with --replay.
    if (!ReadZmqOptions(parser, &options->zmq, &zmqError) ||
        (!options->zmq.endpoint.empty() && !options->replayPath.isEmpty())) {
        *message = QString::fromStdString(zmqError.empty() ? "--zmq and --replay exclude each other"
                                                           : zmqError) +
                   "\n";
        return ParseOutcome::ExitFailure;
    }
    return ParseOutcome::Run;
}

// Returns 0 after a run, however it ended, and 1 when a replay could not be opened or the mutex or
// link could not be had. In network mode the result is that of RunZmqSimulator.
int RunSimulator(const SimulatorOptions& options, const std::atomic<int>& stopSignal,
                 std::FILE* out, std::FILE* err) {
    if (!options.zmq.endpoint.empty()) {
        // The braces fill the struct by position, so the order here must follow its declaration.
        // Speed is not passed on.
        return RunZmqSimulator(options.zmq,
                               {options.durationSeconds, options.seed, options.chaos,
                                options.fastChannels, options.quiet},
                               stopSignal, out, err);
    }
    SimOptions engineOptions;
    engineOptions.seed = options.seed;
    engineOptions.chaos = options.chaos;
    engineOptions.fastChannels = options.fastChannels;
    std::shared_ptr<replay::CReplaySource> source;
    if (!options.replayPath.isEmpty()) {
        std::string failure;
        std::string warning;
        const bool opened = OpenReplay(options, &failure, &warning, &source);
        // A stop asked for while the file was being opened is the reason, whatever the
        // reader made of its interrupted wait.
        if (stopSignal.load() != 0) {
            std::fprintf(
                err, "hestral-sim: stopped by %s while opening %s; nothing was published\n",
                SignalName(stopSignal.load()), options.replayPath.toLocal8Bit().constData());
            return 1;
        }
        // The warning is empty when there is nothing to report, and fputs then writes nothing.
        std::fputs(opened ? warning.c_str() : failure.c_str(), err);
        if (!opened) {
            return 1;
        }
        // Engine and loop share this one source: the engine plays from it while the loop below
        // asks it for the end tick, the position and read errors.
        engineOptions.recording = source;
    }

    // The presence mutex first: publishing would remove a running publisher's objects.
    platform::CPresenceLock presence;
    const platform::PlatformError locked = presence.Acquire(link::kAppMutexName);
    if (locked == platform::PlatformError::HeldElsewhere) {
        std::fprintf(err,
                     "hestral-sim: an acquisition application is already running (%s is "
                     "held); not starting\n",
                     link::kAppMutexName);
        return 1;
    }
    if (locked != platform::PlatformError::None) {
        std::fprintf(err, "hestral-sim: cannot take the presence mutex %s: %s; not starting\n",
                     link::kAppMutexName, platform::ObjectProblem(link::kAppMutexName, 0).c_str());
        return 1;
    }
    // Reached only with the mutex held. Nothing is visible to other programs before this call.
    const link::LinkResult opened = link::LinkOpen(1);
    if (opened != link::kLinkOk) {
        std::fprintf(err, "hestral-sim: %s\n", LinkFailure(opened).c_str());
        return 1;
    }

    // These point into the link's areas, so the engine must not run after LinkClose.
    const SimAreas areas{link::LinkAreaData(link::kAreaReceive),
                         link::LinkAreaData(link::kAreaTransmit),
                         link::LinkAreaData(link::kAreaConfig)};
    CSimEngine engine(areas, engineOptions, [] { link::LinkSignalData(); });
    // Has to come before the first RunUntil, so that the channel and group records are there when
    // the first packets arrive.
    engine.PublishConfig();
    if (!options.quiet) {
        std::string fast;
        if (options.fastChannels == 1) {
            fast = ", channel 1 at 30 kS/s";
        } else if (options.fastChannels > 1) {
            fast = ", channels 1-" + std::to_string(options.fastChannels) + " at 30 kS/s";
        }
        std::fprintf(out, "hestral-sim: running (seed %llu, speed %g%s%s%s%s)\n",
                     static_cast<unsigned long long>(options.seed), options.speed,
                     options.chaos ? ", chaos" : "", fast.c_str(),
                     options.replayPath.isEmpty() ? "" : ", replaying ",
                     options.replayPath.toLocal8Bit().constData());
        if (source) {
            const replay::CRecording& r = source->Recording();
            std::fprintf(out,
                         "hestral-sim: %s, %zu channels at %g S/s, %.3f s; simulated channels "
                         "%s\n",
                         r.Format().c_str(), r.Channels().size(), r.SampleRate(),
                         static_cast<double>(r.Frames()) / r.SampleRate(),
                         SimulatedChannels(*source).c_str());
            // A scale that no record carries exactly is read slightly off by every program.
            const std::string residual = replay::ScaleResidual(source->Plan());
            if (!residual.empty()) {
                std::fprintf(out, "hestral-sim: scale not exact: %s\n", residual.c_str());
            }
        }
        // Output to a pipe or file is buffered in blocks; without the flush a program waiting for
        // this line could wait a long time.
        std::fflush(out);
    }

    const Clock::time_point start = Clock::now();
    Clock::time_point nextStatus = start + std::chrono::seconds(1);
    std::uint64_t packetsAtStatus = 0;
    bool readErrorShown = false;
    const auto limit = std::chrono::duration<double>(options.durationSeconds);
    // The stop signal is looked at once per batch, so a stop waits for the current batch and at
    // most one pacing sleep.
    while (stopSignal.load() == 0) {
        const Clock::time_point now = Clock::now();
        const std::chrono::duration<double> elapsed = now - start;
        // A duration of 0 means no limit.
        if (options.durationSeconds > 0 && elapsed >= limit) {
            break;
        }
        std::uint64_t target = 0;
        bool behind = false;  // the schedule is further on than one batch goes
        if (options.speed == 0) {
            target = engine.Now() + kFastBatchTicks;
        } else {
            // Compared as a double first: a huge --speed must not overflow the conversion.
            const double due = elapsed.count() * kTicksPerSecond * options.speed;
            const std::uint64_t cap = engine.Now() + kMaxBatchTicks;
            // At speed 1, if 2 s have passed and the engine stands at tick 30000, 60000 is due but
            // the cap is 33000, so this batch ends at 33000 and the next follows without a sleep.
            // With 30030 due instead, the target is 30030 and the loop sleeps afterwards.
            behind = due >= static_cast<double>(cap);
            target = behind ? cap : static_cast<std::uint64_t>(due);
        }
        if (source && options.replayOnce) {
            // Played once: withdraw as at the end of --duration.
            if (engine.Now() >= source->EndTick()) {
                break;
            }
            // RunUntil writes only below its end tick, so this cut keeps packets past the end of
            // the recording out of the ring. The test above then ends the loop on the next pass.
            target = std::min(target, source->EndTick());
        }
        engine.RunUntil(target);
        if (source && !readErrorShown && !source->Error().empty()) {
            // The file changed or failed under us: it plays on as silence; say so once.
            std::fprintf(err, "hestral-sim: warning: %s: %s\n",
                         options.replayPath.toLocal8Bit().constData(), source->Error().c_str());
            readErrorShown = true;
        }
        // Quiet mode silences only the printing inside; the alive word is still restored every
        // second.
        if (now >= nextStatus) {
            // Nobody else writes the alive word; restoring it costs nothing.
            platform::StoreRelease(platform::WordAt(areas.config, link::kCfgAliveOffset),
                                   link::kAliveValue);
            const SimStats& s = engine.Stats();
            if (!options.quiet) {
                // The rate is the packet count since the last status, which is per second only as
                // long as the statuses come a second apart. The temporary string behind c_str()
                // lives until the whole fprintf call is done.
                std::fprintf(out,
                             "hestral-sim: %.0f s, %llu packets, %llu packets/s, %llu requests%s\n",
                             elapsed.count(), static_cast<unsigned long long>(s.packets),
                             static_cast<unsigned long long>(s.packets - packetsAtStatus),
                             static_cast<unsigned long long>(s.requests),
                             source ? (", replay " + options.replayPath.toStdString() +
                                       ReplayStatus(*source, engine.Now()))
                                          .c_str()
                                    : "");
                std::fflush(out);
            }
            packetsAtStatus = s.packets;
            // Advances from the planned time, not from `now`, so the statuses keep to whole
            // seconds after the start. After a long hold-up the missed ones follow on successive
            // batches.
            nextStatus += std::chrono::seconds(1);
        }
        // Behind the schedule (a high --speed, or held up), the next batch follows at once.
        if (options.speed != 0 && !behind) {
            std::this_thread::sleep_for(kPacingStep);
        }
    }

    // Taken before the teardown, so the reported time covers the run alone.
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
