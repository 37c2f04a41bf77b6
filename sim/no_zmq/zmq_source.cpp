// The simulator of a build without ZeroMQ (Windows here): --zmq is on the command line, so
// that asking for it says why it cannot be, and nothing is published.
#include "sim/zmq_source.h"

#include <QCommandLineParser>

namespace vq::sim {
namespace {

const char* const kZmq = "zmq";

}  // namespace

void AddZmqOptions(QCommandLineParser* parser) {
    parser->addOption({kZmq, "Not in this build: it has no ZeroMQ.", "ENDPOINT"});
}

bool ReadZmqOptions(const QCommandLineParser& parser, ZmqSourceOptions* /*options*/,
                    std::string* error) {
    if (parser.isSet(kZmq)) {
        *error =
            "--zmq: this build of hestral-sim has no ZeroMQ, so it cannot play a network "
            "stream";
        return false;
    }
    return true;
}

int RunZmqSimulator(const ZmqSourceOptions& /*options*/, const ZmqRunOptions& /*run*/,
                    const std::atomic<int>& /*stopSignal*/, std::FILE* /*out*/, std::FILE* err) {
    std::fputs("hestral-sim: this build has no ZeroMQ\n", err);
    return 1;
}

}  // namespace vq::sim
