// The ".ocf" parser fed arbitrary files: it must accept or refuse, never read past the input,
// and whatever it accepts must encode back to the same bytes it decoded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "view/ocf_format.h"

using namespace vq::view;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const OcfContents contents = ParseOcf(std::span<const std::uint8_t>(data, size));
    if (contents.status == OcfStatus::Ok && contents.traceCount == 2 && size >= kOcfFileSize) {
        const OcfFileBytes again =
            EncodeOcfFile(contents.header, contents.traces[0], contents.traces[1]);
        if (std::memcmp(again.data(), data, kOcfFileSize) != 0) {
            std::abort();
        }
    }
    return 0;
}
