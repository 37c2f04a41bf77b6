// A publisher written only from the interface contract (plain POSIX, none of the project's
// code), so that the link is tested against objects that somebody else made.
// Usage: contract_publisher [--without NAME]; commands on stdin: "packet", "quiet", "quit".
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// For user 1000, "vqPcStatus" becomes "/vqPcStatus.1000", and with the scope "t1" it becomes
// "/vqPcStatus.1000.t1". An empty scope counts as none. Different scopes keep parallel runs apart.
std::string ObjectName(const std::string& name) {
    std::string n = "/" + name + "." + std::to_string(getuid());
    if (const char* scope = std::getenv("VQ_IPC_SCOPE"); scope && *scope) {
        n += std::string(".") + scope;
    }
    return n;
}

// Null data marks an object that was left out.
struct Area {
    std::string object;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

Area Make(const std::string& name, std::size_t size) {
    Area a{ObjectName(name), nullptr, size};
    // Unlinking first lets O_EXCL create a new, zero-filled object. A process that still maps the
    // old one keeps the old memory and does not see the new.
    shm_unlink(a.object.c_str());
    const int fd = shm_open(a.object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::perror("publisher");
        std::exit(2);
    }
    a.data =
        static_cast<std::uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    // The mapping stays valid without the descriptor.
    close(fd);
    return a;
}

// The offset is in bytes and must be a multiple of 4, as the word is used atomically.
std::uint32_t* Word(std::uint8_t* base, std::size_t offset) {
    return reinterpret_cast<std::uint32_t*>(base + offset);
}

}  // namespace

int main(int argc, char** argv) {
    std::string without;
    if (argc == 3 && std::string(argv[1]) == "--without") {
        without = argv[2];
    }
    const std::string mutexName = ObjectName("vqHestralAppMutex");
    // The lock is taken before any object is unlinked, so a second publisher stops here and cannot
    // remove the objects of a running one. The descriptor stays open for the whole run, and the
    // kernel drops the lock when the process ends, even by SIGKILL.
    const int lockFd = shm_open(mutexName.c_str(), O_RDWR | O_CREAT, 0600);
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        std::perror("publisher lock");
        return 2;
    }
    // The order matters: the code below picks areas by index (0, 3 and 6, for example).
    const struct {
        const char* name;
        std::size_t size;
    } objects[] = {{"vqRECbuffer", 8388488},
                   {"09867541-9E76-4557-8F6A-145320DB60D6", 512028},
                   {"5718BF79-9A7E-47a9-BBB1-37B464D501BC", 204828},
                   {"vqCFGbuffer", 500704},
                   {"vqPcStatus", 340},
                   {"vqSPKbuffer", 16130896},
                   {"vqSIGevent", 64}};
    std::vector<Area> areas;
    for (const auto& s : objects) {
        if (without == s.name) {
            shm_unlink(ObjectName(s.name).c_str());  // also a stale one of a crashed run
            // The empty entry keeps the later indices in place.
            areas.push_back(Area{});
            continue;
        }
        areas.push_back(Make(s.name, s.size));
    }
    std::uint8_t* rb = areas[0].data;
    std::uint8_t* cfg = areas[3].data;
    std::uint8_t* ev = areas[6].data;
    if (areas[1].data) {
        *Word(areas[1].data, 12) = 127745;
        *Word(areas[1].data, 16) = 128002;
    }
    if (cfg) {
        // A non-zero word tells readers that the publisher is alive.
        __atomic_store_n(Word(cfg, 0), 96u, __ATOMIC_RELEASE);
    }
    std::uint32_t head = 0, received = 0, sample = 0;
    auto putPacket = [&] {
        // A group-5 packet with one channel: header then one word holding the sample.
        std::uint32_t words[3] = {received + 1, (5u << 16) | (1u << 24), sample++};
        // Data starts at byte 16 and head counts words: the fourth packet has head 9 and lands at
        // byte 16 + 36 = 52.
        std::memcpy(rb + 16 + head * 4, words, sizeof words);
        head += 3;
        __atomic_store_n(Word(rb, 4), received + 1, __ATOMIC_RELAXED);
        __atomic_store_n(Word(rb, 12), head, __ATOMIC_RELAXED);
        // The count is stored last, with release order, so a reader that acquires the new count
        // also sees the packet and the new head.
        __atomic_store_n(Word(rb, 0), ++received, __ATOMIC_RELEASE);
    };
    auto signal = [&] {
        if (ev) {
            // The word changes before the wake, so a waiter that still expects the old value does
            // not fall asleep and miss the signal.
            __atomic_add_fetch(Word(ev, 0), 1u, __ATOMIC_SEQ_CST);
            syscall(SYS_futex, Word(ev, 0), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
        }
    };
    if (rb) {
        for (int i = 0; i < 3; ++i)
            putPacket();  // published before anyone attached
    }
    // The parent waits for this line, so it comes after everything is set up. endl flushes it, as
    // a pipe would otherwise hold it back.
    std::cout << "ready" << std::endl;
    std::string cmd;
    // End of input also ends the loop and leads to the normal clean-up.
    while (std::getline(std::cin, cmd)) {
        if (cmd == "packet" && rb) {
            putPacket();
            signal();
            std::cout << "sent" << std::endl;
        } else if (cmd == "quit") {
            break;
        }
    }
    if (cfg) {
        // The word goes to 0 before the objects are removed. Attached readers keep their mapping
        // after the unlink and can still see it.
        __atomic_store_n(Word(cfg, 0), 0u, __ATOMIC_RELEASE);
    }
    for (Area& a : areas) {
        if (a.data) {
            munmap(a.data, a.size);
            shm_unlink(a.object.c_str());
        }
    }
    std::cout << "bye" << std::endl;
    return 0;
}
