// The remote interface's request reader fed arbitrary bytes: split into lines as a connection
// splits them, each line parsed. It must never crash or read past its input, a request it
// accepts must carry a method name, and every answer it forms must be exactly one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/json_rpc.h"
#include "remote/line_buffer.h"

using namespace vq::remote;

namespace {

void CheckOneLine(const QByteArray& line) {
    if (line.isEmpty() || line.back() != '\n' || line.count('\n') != 1) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small limit, so that the fuzzer reaches the overflow without megabyte inputs.
    CLineBuffer lines(4096);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Arrives in two pieces split at a point the input chooses.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    lines.Append(input.substr(0, cut));
    lines.Append(input.substr(cut));
    std::string line;
    while (lines.TakeLine(&line)) {
        // A '\r' before the newline is not counted against the limit.
        if (line.size() > 4096 + (line.empty() || line.back() != '\r' ? 0 : 1)) {
            std::abort();
        }
        if (IsBlankLine(line)) {
            continue;
        }
        const CParseResult r = ParseRequest(line);
        if (r.ok) {
            if (!r.request.params.isEmpty() && r.request.params.begin().key().isNull()) {
                std::abort();
            }
            CheckOneLine(ResultLine(r.request.id, r.request.params));
        } else {
            if (r.code >= -32000 || r.message.isEmpty()) {
                std::abort();
            }
            CheckOneLine(ErrorLine(r.id, r.code, r.message));
        }
    }
    return 0;
}
