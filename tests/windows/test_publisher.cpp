// A publisher for the Windows tests, without Qt: it takes the presence mutex, publishes the
// link's named objects (the Win32 backend's publishing mode) and writes numbered packets into
// the receive ring by the writer's rule, so that a reader in another process can check that
// every packet arrives once, in order, intact.
//
// Usage: test_publisher PACKETS CHUNK [--stay]
//   Writes PACKETS packets in chunks of CHUNK; before each chunk it waits for the reader's
//   "more" event (an auto-reset event named vqTestMore in the test's scope), so the reader is
//   never lapped however slowly it runs, and signals every 10 ms while it waits. With --stay it
//   keeps running (holding its mutex, signalling every 10 ms) after the last packet until it
//   is killed; else it closes the link and exits.
// Exit status: 0 done, 2 bad arguments, 3 another publisher holds the mutex, 4 the link could
// not be published, 5 the reader never asked for more.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/ipc_names.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"
#include "windows/test_packets.h"

namespace {

using namespace vq;

constexpr DWORD kMoreTimeoutMs = 30000;
constexpr DWORD kSignalIntervalMs = 10;
constexpr std::uint32_t kPacketsPerSignal = 64;

// Waits for the reader's "more", signalling meanwhile every 10 ms as the acquisition
// application does with its heartbeats: a reader whose monitor let a signal pass (it keeps at
// most one message queued) reads the rest at the next one.
bool WaitForMore(HANDLE more) {
    for (DWORD waited = 0; waited < kMoreTimeoutMs; waited += kSignalIntervalMs) {
        if (WaitForSingleObject(more, kSignalIntervalMs) == WAIT_OBJECT_0) {
            return true;
        }
        link::LinkSignalData();
    }
    return false;
}

struct RingWriter {
    std::uint8_t* rx = link::LinkAreaData(link::kAreaReceive);
    std::uint32_t index = 0;
    std::uint32_t wrap = 0;
    std::uint32_t received = 0;

    void Put(std::uint32_t seq) {
        const std::uint32_t dlen = test::PayloadWords(seq);
        auto* p = platform::WordAt(rx, link::kRingOffset) + index;
        const link::PacketHeader h{seq, 0, 5, static_cast<std::uint8_t>(dlen)};
        std::memcpy(p, &h, sizeof h);
        for (std::uint32_t k = 0; k < dlen; ++k) {
            p[2 + k] = test::PayloadWord(seq, k);
        }
        std::uint32_t next = index + 2 + dlen;
        if (next > link::kRingLastStart) {
            next = 0;
            ++wrap;
        }
        index = next;
        ++received;
        // Every word of the packet before the count and the head that publish it.
        platform::StoreRelease(platform::WordAt(rx, link::kRecvReceivedOffset), received);
        platform::StoreRelease(platform::WordAt(rx, link::kRecvHeadIndexOffset), index);
        platform::StoreRelease(platform::WordAt(rx, link::kRecvHeadWrapOffset), wrap);
        platform::StoreRelease(platform::WordAt(rx, link::kRecvLastTimeOffset), seq);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: test_publisher PACKETS CHUNK [--stay]\n");
        return 2;
    }
    const unsigned long packets = std::strtoul(argv[1], nullptr, 10);
    const unsigned long chunk = std::strtoul(argv[2], nullptr, 10);
    const bool stay = argc > 3 && std::strcmp(argv[3], "--stay") == 0;
    if (chunk == 0) {
        return 2;
    }

    platform::CPresenceLock presence;
    if (presence.Acquire(link::kAppMutexName) != platform::PlatformError::None) {
        std::fprintf(stderr, "test_publisher: the presence mutex is held elsewhere\n");
        return 3;
    }
    if (link::LinkOpen(1) != link::kLinkOk) {
        std::fprintf(stderr, "test_publisher: cannot publish the link\n");
        return 4;
    }

    HANDLE more = nullptr;
    if (packets > 0) {
        const std::string name = platform::IpcObjectName("vqTestMore");
        more = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
        if (more == nullptr) {
            std::fprintf(stderr, "test_publisher: no %s event\n", name.c_str());
            return 5;
        }
    }
    RingWriter ring;
    for (std::uint32_t seq = 1; seq <= packets; ++seq) {
        if ((seq - 1) % chunk == 0 && !WaitForMore(more)) {
            std::fprintf(stderr, "test_publisher: the reader stopped asking at packet %u\n",
                         static_cast<unsigned>(seq));
            return 5;
        }
        ring.Put(seq);
        if (seq % kPacketsPerSignal == 0 || seq % chunk == 0 || seq == packets) {
            link::LinkSignalData();
        }
    }
    if (more != nullptr) {
        CloseHandle(more);
    }
    std::printf("test_publisher: %lu packets written, %u laps\n", packets,
                static_cast<unsigned>(ring.wrap));
    std::fflush(stdout);
    if (stay) {
        for (;;) {
            Sleep(kSignalIntervalMs);
            link::LinkSignalData();
        }
    }
    link::LinkClose(1);
    return 0;
}
