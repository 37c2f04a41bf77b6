#pragma once
// hestral-bridge: a reader of the acquisition application's shared memory that publishes the
// streamed channels over ZeroMQ in the field's common format (bridge/zmq_format.h), so that
// programs on this or other machines can follow the data live.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vq::bridge {

inline constexpr const char* kDefaultEndpoint = "tcp://127.0.0.1:5556";

struct BridgeOptions {
    std::string endpoint = kDefaultEndpoint;  // --bind
    std::vector<std::uint32_t> channels;      // --channels; empty: every streamed channel
    double blockMs = 5.0;                     // --block-ms: samples per block, as time
    int highWaterMark = 20000;                // --hwm: messages queued per subscriber
    std::string keyFile;                      // --key: our secret key file
    std::string clientsFile;                  // --clients: public keys allowed to subscribe
    bool insecure = false;                    // --insecure: another interface without CURVE
    std::string stream = "hestral";           // --stream: the "stream" field
    double durationSeconds = 0.0;             // --duration: 0 runs until a signal
    bool quiet = false;
    std::string keygenPath;  // --keygen PATH: write a key pair and exit
};

enum class BridgeParse { Run, ExitSuccess, ExitFailure };

// argv as given to main; `message` holds the help text or the error for the exits.
BridgeParse ParseBridgeArgs(int argc, const char* const* argv, BridgeOptions* options,
                            std::string* message);

// Parses "1-4,129" (channels 1..160) in ascending order without repeats.
bool ParseChannelSet(const std::string& text, std::vector<std::uint32_t>* out, std::string* error);

struct BridgeStats {
    std::uint64_t packets = 0;      // packets read from the ring
    std::uint64_t samples = 0;      // samples published
    std::uint64_t blocks = 0;       // data messages published
    std::uint64_t spikes = 0;       // spike messages published
    std::uint64_t notSent = 0;      // messages ZeroMQ would not take
    std::uint64_t overruns = 0;     // times the acquisition overran the bridge's position
    std::uint64_t heartbeats = 0;   // heartbeat requests answered
    std::uint64_t badRequests = 0;  // requests on the heartbeat socket left unanswered
    std::uint64_t badPackets = 0;   // group packets that did not match their group's list
};

// Runs until `stop` becomes non-zero, the duration has passed or the acquisition application
// goes away. Returns the exit status.
int RunBridge(const BridgeOptions& options, const std::atomic<int>& stop, std::FILE* out,
              std::FILE* err, BridgeStats* stats = nullptr);

}  // namespace vq::bridge
