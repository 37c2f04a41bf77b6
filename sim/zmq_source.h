#pragma once
// hestral-sim --zmq ENDPOINT: the simulator fed by a network stream in the field's common
// ZeroMQ format (ours from hestral-bridge, or another acquisition program's). It subscribes,
// sends heartbeats to the data port + 1, and publishes what arrives into the shared memory as
// the acquisition application would (live_samples.h says how channels, scales, rates, gaps and
// duplicates are handled). A publisher silent for a second is reported on the status line and
// followed again when it comes back.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class QCommandLineParser;

namespace vq::sim {

struct ZmqSourceOptions {
    std::string endpoint;   // --zmq
    std::string channels;   // --zmq-channels: the stream's channels (1-based) in order
    double uvPerBit = 0.0;  // --zmq-uv-per-bit; 0: chosen from the stream's first 100 ms
    std::string serverKey;  // --zmq-server-key: the publisher's CURVE public key file
    std::string clientKey;  // --zmq-key: our CURVE key pair (default: a new one each run)
};

// What the rest of the simulator's options ask of the run.
struct ZmqRunOptions {
    double durationSeconds = 0.0;
    std::uint64_t seed = 1;
    bool chaos = false;
    std::uint32_t fastChannels = 0;
    bool quiet = false;
};

// The --zmq options on the simulator's command line.
void AddZmqOptions(QCommandLineParser* parser);
// Reads them back; false with `error` set when one is invalid.
bool ReadZmqOptions(const QCommandLineParser& parser, ZmqSourceOptions* options,
                    std::string* error);

// "1-4,9" (1-based, at most 144 entries, in that order) as 0-based channel numbers.
bool ParseStreamChannels(const std::string& text, std::vector<std::uint32_t>* out,
                         std::string* error);

int RunZmqSimulator(const ZmqSourceOptions& options, const ZmqRunOptions& run,
                    const std::atomic<int>& stopSignal, std::FILE* out, std::FILE* err);

}  // namespace vq::sim
