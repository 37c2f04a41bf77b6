// A ring publisher written only from docs/ipc.md (plain POSIX, none of the project's code):
// it streams packets and holds the time between its two header stores open, so that readers
// are tested against both store orders a publisher may use.
// Usage: order_publisher count-first|count-last WINDOW_US PACKETS START_COUNT
// Prints "ready" once the objects exist and "done" after the last packet; then waits for a
// line "quit" on stdin before it removes its objects.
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
#include <thread>
#include <vector>

namespace {

std::string ObjectName(const std::string& name) {
    std::string n = "/" + name + "." + std::to_string(getuid());
    if (const char* scope = std::getenv("VQ_IPC_SCOPE"); scope && *scope) {
        n += std::string(".") + scope;
    }
    return n;
}

struct Area {
    std::string object;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

Area Make(const std::string& name, std::size_t size) {
    Area a{ObjectName(name), nullptr, size};
    shm_unlink(a.object.c_str());
    const int fd = shm_open(a.object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::perror("publisher");
        std::exit(2);
    }
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) {
        std::perror("publisher mmap");
        std::exit(2);
    }
    a.data = static_cast<std::uint8_t*>(m);
    return a;
}

std::uint32_t* Word(std::uint8_t* base, std::size_t offset) {
    return reinterpret_cast<std::uint32_t*>(base + offset);
}

void Release(std::uint8_t* base, std::size_t offset, std::uint32_t v) {
    __atomic_store_n(Word(base, offset), v, __ATOMIC_RELEASE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: order_publisher count-first|count-last US PACKETS START\n");
        return 2;
    }
    const bool countFirst = std::string(argv[1]) == "count-first";
    const long windowUs = std::strtol(argv[2], nullptr, 10);
    const unsigned long packets = std::strtoul(argv[3], nullptr, 10);
    std::uint32_t received = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));

    const int lockFd = shm_open(ObjectName("vqHestralAppMutex").c_str(), O_RDWR | O_CREAT, 0600);
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        std::perror("publisher lock");
        return 2;
    }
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
    for (const auto& o : objects) {
        areas.push_back(Make(o.name, o.size));
    }
    std::uint8_t* rb = areas[0].data;
    std::uint8_t* cfg = areas[3].data;
    std::uint8_t* ev = areas[6].data;
    Release(rb, 0, received);
    Release(cfg, 0, 96u);  // alive
    std::cout << "ready" << std::endl;

    // Give the reader a moment to attach before the stream starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::uint32_t head = 0, wrap = 0;
    for (unsigned long seq = 1; seq <= packets; ++seq) {
        // A group-5 packet with one word of payload: the sequence number.
        const std::uint32_t words[3] = {static_cast<std::uint32_t>(seq), (5u << 16) | (1u << 24),
                                        static_cast<std::uint32_t>(seq)};
        std::memcpy(rb + 16 + std::size_t{head} * 4, words, sizeof words);
        std::uint32_t next = head + 3;
        std::uint32_t nextWrap = wrap;
        if (next > 2096862u) {
            next = 0;
            ++nextWrap;
        }
        received += 1u;  // wraps from 4294967295 to 0
        auto storeHead = [&] {
            Release(rb, 12, next);
            Release(rb, 8, nextWrap);
        };
        if (countFirst) {
            Release(rb, 0, received);
            std::this_thread::sleep_for(std::chrono::microseconds(windowUs));
            storeHead();
        } else {
            storeHead();
            std::this_thread::sleep_for(std::chrono::microseconds(windowUs));
            Release(rb, 0, received);
        }
        head = next;
        wrap = nextWrap;
        Release(rb, 4, static_cast<std::uint32_t>(seq));
        __atomic_add_fetch(Word(ev, 0), 1u, __ATOMIC_SEQ_CST);
        syscall(SYS_futex, Word(ev, 0), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    }
    std::cout << "done" << std::endl;
    std::string cmd;
    while (std::getline(std::cin, cmd) && cmd != "quit") {
    }
    Release(cfg, 0, 0u);
    for (Area& a : areas) {
        munmap(a.data, a.size);
        shm_unlink(a.object.c_str());
    }
    return 0;
}
