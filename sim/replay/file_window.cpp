#include "sim/replay/file_window.h"

#include <algorithm>
#include <atomic>
#include <csignal>

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
#define VQ_FILE_WINDOW 1
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#else
#define VQ_FILE_WINDOW 0
#endif

namespace vq::sim::replay {

namespace {

// Large enough that remapping and its first faults cost little next to the reads, small enough
// that the pages the process holds of a long recording stay few.
constexpr std::uint64_t kWindowBytes = std::uint64_t{256} << 20;

#if VQ_FILE_WINDOW

// The window this thread reads while armed. The handler runs on the thread whose access
// faulted, so it looks at that thread's window alone.
struct Guard {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    volatile std::sig_atomic_t armed = 0;
    volatile std::sig_atomic_t lost = 0;
};
thread_local Guard t_guard [[gnu::tls_model("initial-exec")]];

struct sigaction g_previous {};
std::uintptr_t g_pageSize = 0;

void Forward(int sig, siginfo_t* info, void* context) {
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
        (g_previous.sa_flags & SA_SIGINFO) == 0) {
        g_previous.sa_handler(sig);
        return;
    }
    // As if this handler had never been there: a fault happens again on return and ends the
    // process; a SIGBUS that was sent is sent again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (info->si_code <= 0) {
        raise(sig);
    }
}

void OnBusError(int sig, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    Guard& g = t_guard;
    if (g.armed != 0 && info->si_code > 0 && at >= g.begin && at < g.end) {
        // The page is gone from the file: zeros in its place, so that the access completes.
        // The raw system call: nothing a sanitizer wraps round mmap runs in the handler.
        const std::uintptr_t page = at & ~(g_pageSize - 1);
        const long done = syscall(SYS_mmap, page, g_pageSize, PROT_READ,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (done == static_cast<long>(page)) {
            g.lost = 1;
            return;
        }
    }
    Forward(sig, info, context);
}

bool InstallHandler() {
    g_pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return g_pageSize != 0 && (g_pageSize & (g_pageSize - 1)) == 0 &&
           sigaction(SIGBUS, &action, &g_previous) == 0;
}

#endif

}  // namespace

CFileWindow::CFileWindow(int fd, std::uint64_t fileSize) : m_fd(fd), m_fileSize(fileSize) {
#if VQ_FILE_WINDOW
    static const bool installed = InstallHandler();
    m_givenUp = !installed;
#else
    m_givenUp = true;
#endif
}

CFileWindow::~CFileWindow() {
    Unmap();
}

void CFileWindow::Unmap() {
#if VQ_FILE_WINDOW
    if (m_map != nullptr) {
        ::munmap(m_map, m_mapSize);
    }
#endif
    m_map = nullptr;
    m_mapSize = 0;
}

const std::uint8_t* CFileWindow::View(std::uint64_t offset, std::size_t size) {
    if (m_givenUp || size == 0 || offset > m_fileSize || size > m_fileSize - offset) {
        return nullptr;
    }
    if (m_map != nullptr && offset >= m_mapOffset && offset - m_mapOffset <= m_mapSize &&
        size <= m_mapSize - (offset - m_mapOffset)) {
        return m_map + (offset - m_mapOffset);
    }
#if VQ_FILE_WINDOW
    Unmap();
    const std::uint64_t start = offset & ~static_cast<std::uint64_t>(g_pageSize - 1);
    const std::uint64_t length =
        std::min(std::max(kWindowBytes, offset + size - start), m_fileSize - start);
    void* map = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, m_fd,
                       static_cast<off_t>(start));
    if (map == MAP_FAILED) {
        m_givenUp = true;  // a file system that does not map: pread
        return nullptr;
    }
    m_map = static_cast<std::uint8_t*>(map);
    m_mapOffset = start;
    m_mapSize = static_cast<std::size_t>(length);
    return m_map + (offset - start);
#else
    return nullptr;
#endif
}

void CFileWindow::Arm() {
#if VQ_FILE_WINDOW
    Guard& g = t_guard;
    g.begin = reinterpret_cast<std::uintptr_t>(m_map);
    g.end = g.begin + m_mapSize;
    g.lost = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g.armed = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

bool CFileWindow::Disarm() {
#if VQ_FILE_WINDOW
    Guard& g = t_guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (g.lost != 0) {
        // Zeros now stand where the file's pages were: never read in place again.
        Unmap();
        m_givenUp = true;
        return false;
    }
#endif
    return true;
}

}  // namespace vq::sim::replay
