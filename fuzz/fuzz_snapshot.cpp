// Snapshot CSV files are outside input: any bytes must be refused or read without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/snapshot_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto snapshot = vq::exporting::ParseSnapshotCsv(
        std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (snapshot) {
        for (const auto& t : snapshot->traces) {
            if (t.values.size() != snapshot->time.size() || t.trace > 1) {
                __builtin_trap();
            }
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
