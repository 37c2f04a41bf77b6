// oscilloscope-ctl: sends one request to the running oscilloscope and prints the answer.
// Exit status: 0 success, 1 a JSON-RPC error, 2 no oscilloscope running (or it went away),
// 3 a wrong command line or several running without --pid.
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

#include "platform/standard_options.h"
#include "remote/client.h"
#include "remote/ctl/ctl_arguments.h"
#include "remote/ctl/sample_output.h"
#include "remote/transport.h"

namespace {

constexpr int kExitError = 1;
constexpr int kExitNotRunning = 2;
constexpr int kExitUsage = 3;
// A wait may be answered only when its own time-out ends; this margin leaves time for that answer
// to arrive.
constexpr int kMarginSeconds = 10;
constexpr int kDefaultSeconds = 30;

constexpr const char* kUsage =
    "usage: oscilloscope-ctl [--pid N] [--timeout S] METHOD [name=value ...]\n"
    "       oscilloscope-ctl --help | --version\n"
    "  e.g. oscilloscope-ctl status\n"
    "       oscilloscope-ctl set trigger.mode=normal trigger.single_shot=true\n"
    "       oscilloscope-ctl get timebase_ms trace1.scale\n"
    "       oscilloscope-ctl wait timeout_ms=5000\n"
    "       oscilloscope-ctl screenshot path=display.png\n"
    "       oscilloscope-ctl samples seconds=1 [trace=1] [format=csv|raw] > samples.csv\n"
    "Methods and settings: docs/remote.md. The oscilloscope offers the interface when\n"
    "Remote/Enabled=true is set in ~/.config/Veltrane/Oscilloscope.conf.\n";

// QJsonDocument takes only an object or an array at its top, so any other value travels in an
// array of one element and is unwrapped again below.
void Print(std::FILE* out, const QJsonValue& value) {
    const QJsonDocument doc = value.isObject()  ? QJsonDocument(value.toObject())
                              : value.isArray() ? QJsonDocument(value.toArray())
                                                : QJsonDocument(QJsonArray{value});
    QByteArray text = doc.toJson(QJsonDocument::Indented);
    if (!value.isObject() && !value.isArray()) {
        // A bare value: printed as itself, not inside the array that carried it.
        text = doc.toJson(QJsonDocument::Compact);
        // Cuts off the two brackets: [42] becomes 42. The compact form ends without a newline,
        // unlike the indented one, so it is added here.
        text = text.mid(1, text.size() - 2) + '\n';
    }
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), out);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // The parser expects an option or the method first, so the program's own name has to go.
    args.removeFirst();
    const vq::remote::CtlArguments a = vq::remote::ParseCtlArguments(args, QDir::currentPath());
    if (a.version) {
        std::fputs(vq::platform::VersionText("oscilloscope-ctl").c_str(), stdout);
        return 0;
    }
    // Help and a wrong command line share the usage text, but help goes to stdout with status 0
    // and an error goes to stderr, after its message, with status 3.
    if (!a.ok || a.help) {
        // The temporary string behind c_str() lives until the end of this whole statement, so the
        // pointer holds while fprintf reads it.
        std::fprintf(a.help ? stdout : stderr, "%s%s%s", a.help ? "" : "oscilloscope-ctl: ",
                     a.help ? "" : (a.error.toStdString() + "\n").c_str(), kUsage);
        return a.help ? 0 : kExitUsage;
    }

    // samples: the values on stdout (format= is this program's, not the method's).
    QJsonObject params = a.params;
    vq::remote::SampleFormat format = vq::remote::SampleFormat::Csv;
    const bool samples = a.method == "samples";
    if (samples && params.contains("format")) {
        // A format that parsed as something other than a string, such as format=1, reads as empty
        // here and is refused like an unknown word. With other methods format is sent on like any
        // parameter.
        if (!vq::remote::ReadSampleFormat(params.value("format").toString(), &format)) {
            std::fprintf(stderr, "oscilloscope-ctl: format takes csv or raw\n%s", kUsage);
            return kExitUsage;
        }
        params.remove("format");
    }

    int running = 0;
    const std::string path = vq::remote::FindOscilloscope(a.pid, &running);
    if (path.empty()) {
        // An empty path has two causes, told apart by the count and the pid: several to choose
        // from is a usage error, anything else means that none was found.
        if (running > 1 && a.pid == 0) {
            std::fprintf(stderr,
                         "oscilloscope-ctl: %d oscilloscopes are running: choose one with "
                         "--pid (sockets in %s)\n",
                         running, vq::remote::ListeningPlace().c_str());
            return kExitUsage;
        }
        std::fprintf(stderr,
                     "oscilloscope-ctl: no oscilloscope%s is running with the remote "
                     "interface on (%s)\n",
                     a.pid != 0 ? (" " + std::to_string(a.pid)).c_str() : "",
                     vq::remote::ListeningPlace().c_str());
        return kExitNotRunning;
    }

    int seconds = a.timeoutSeconds;
    // 0 can only mean that --timeout was not given, as the parser refuses values below 1.
    if (seconds == 0) {
        // The server refuses time-outs beyond an hour; the client needs no longer.
        const double waitMs =
            std::clamp(a.params.value("timeout_ms").toDouble(10000), 0.0, 3600000.0);
        // For example, wait timeout_ms=5000 gives 5 + 10 = 15 s, and a wait without timeout_ms
        // gives 10 + 10 = 20 s. Part seconds are dropped, which the margin covers.
        seconds =
            a.method == "wait" ? static_cast<int>(waitMs / 1000) + kMarginSeconds : kDefaultSeconds;
    }
    vq::remote::CRemoteConnection connection;
    QJsonObject response;
    // A failed connection and an answer that did not come in time end alike, with status 2.
    if (!connection.Connect(path) ||
        !connection.Call(a.method, params, &response, seconds * 1000)) {
        std::fprintf(stderr, "oscilloscope-ctl: no answer from %s\n", path.c_str());
        return kExitNotRunning;
    }
    // Errors go to stderr, so that a redirected stdout receives results only.
    if (response.contains("error")) {
        Print(stderr, response.value("error"));
        return kExitError;
    }
    if (samples) {
        QString error;
        // Output leaves in blocks, so a failure part way can leave the first ones on stdout; the
        // exit status tells. The flush is checked too, because fwrite may only have filled the
        // stream's buffer and a full disk then shows here. If the flush alone fails, error is
        // still empty, hence the text of its own below.
        if (!vq::remote::WriteSamples(
                response.value("result").toObject(), format,
                [](std::string_view bytes) {
                    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
                },
                &error) ||
            std::fflush(stdout) != 0) {
            std::fprintf(stderr, "oscilloscope-ctl: %s\n",
                         error.isEmpty() ? "the output could not be written"
                                         : error.toLocal8Bit().constData());
            return kExitError;
        }
        return 0;
    }
    Print(stdout, response.value("result"));
    return 0;
}
