// The Win32 backend against the objects as the acquisition application makes and opens them:
// each case checks our side with the raw Win32 calls on the other.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "link/link_layout.h"
#include "platform/ipc_names.h"
#include "platform/presence_lock.h"
#include "platform/safe_path.h"
#include "platform/shared_area.h"
#include "platform/signal_event.h"

namespace {

using namespace vq::platform;
using Clock = std::chrono::steady_clock;

// The object name a peer uses: the design's name, plus the test scope.
std::string Scoped(const std::string& name) {
    return name + "." + std::getenv("VQ_IPC_SCOPE");
}

struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != nullptr) {
            CloseHandle(h);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

TEST(IpcNamesWin32, TheDesignsNamesWithoutAUserSuffixAndWithTheTestScope) {
    const std::string scope = std::getenv("VQ_IPC_SCOPE");
    EXPECT_EQ(IpcObjectName("vqRECbuffer"), "vqRECbuffer." + scope);
    EXPECT_EQ(IpcObjectName("46669F5E-9F55-44c9-A18E-7C805524657E"),
              "46669F5E-9F55-44c9-A18E-7C805524657E." + scope);

    // Without a scope the name stands as it is; a scope never leaves the session's namespace.
    _putenv("VQ_IPC_SCOPE=");
    EXPECT_EQ(IpcObjectName("vqSIGevent"), "vqSIGevent");
    _putenv("VQ_IPC_SCOPE=Global\\x");
    EXPECT_EQ(IpcObjectName("vqSIGevent"), "vqSIGevent.Global_x");
    const std::string restore = "VQ_IPC_SCOPE=" + scope;
    _putenv(restore.c_str());
}

TEST(SharedAreaWin32, CreatedMappingIsFoundByItsNameZeroFilledAndGoesWithItsCreator) {
    constexpr std::size_t kSize = vq::link::kConfigSize;
    {
        CSharedArea area = CSharedArea::Create("vqCFGbuffer", kSize);
        ASSERT_TRUE(area.IsValid());
        EXPECT_EQ(area.Size(), kSize);
        EXPECT_TRUE(area.IsCreator());
        std::memset(area.Data() + 100, 0x5A, 4);

        Handle raw(OpenFileMappingA(FILE_MAP_READ, FALSE, Scoped("vqCFGbuffer").c_str()));
        ASSERT_NE(raw.h, nullptr);
        auto* view = static_cast<const std::uint8_t*>(MapViewOfFile(raw.h, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
        EXPECT_GE(info.RegionSize, kSize);
        EXPECT_EQ(view[0], 0);
        EXPECT_EQ(view[kSize - 1], 0);
        EXPECT_EQ(view[100], 0x5A);  // the same memory
        UnmapViewOfFile(view);
    }
    // The creator's close was the last handle: the name is gone.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, Scoped("vqCFGbuffer").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(SharedAreaWin32, AttachesToAPeersMappingWithTheAccessAsked) {
    constexpr std::size_t kSize = 512028;
    Handle peer(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize,
                                   Scoped("vqTX").c_str()));
    ASSERT_NE(peer.h, nullptr);
    auto* peerView =
        static_cast<std::uint8_t*>(MapViewOfFile(peer.h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(peerView, nullptr);
    peerView[7] = 42;

    // The whole object, read and write: its size (Windows tells it exactly, Wine in whole
    // pages, all of them mapped).
    CSharedArea rw = CSharedArea::Attach("vqTX", 0, CSharedArea::Access::ReadWrite);
    ASSERT_TRUE(rw.IsValid());
    EXPECT_GE(rw.Size(), kSize);
    EXPECT_LT(rw.Size(), kSize + 4096);
    EXPECT_FALSE(rw.IsCreator());
    EXPECT_EQ(rw.Data()[7], 42);
    rw.Data()[8] = 43;
    EXPECT_EQ(peerView[8], 43);

    // Read-only, a part of it.
    CSharedArea ro = CSharedArea::Attach("vqTX", 1000, CSharedArea::Access::ReadOnly);
    ASSERT_TRUE(ro.IsValid());
    EXPECT_EQ(ro.Size(), 1000u);
    EXPECT_EQ(ro.Data()[8], 43);
    EXPECT_TRUE(ro.StillNamed());

    // The client's handle keeps the object for as long as it is mapped, even after its
    // publisher has closed: no read ever touches unmapped memory.
    UnmapViewOfFile(peerView);
    CloseHandle(peer.h);
    peer.h = nullptr;
    EXPECT_EQ(ro.Data()[8], 43);
}

TEST(SharedAreaWin32, RefusesWhatCannotBeMappedAsAsked) {
    constexpr std::size_t kSize = 64 * 1024;  // whole pages: the read-only size is exact
    Handle peer(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize,
                                   Scoped("vqSmall").c_str()));
    ASSERT_NE(peer.h, nullptr);
    Handle mutex(CreateMutexA(nullptr, FALSE, Scoped("vqNotAMapping").c_str()));
    ASSERT_NE(mutex.h, nullptr);

    const struct {
        const char* name;
        std::size_t size;
        CSharedArea::Access access;
        PlatformError error;
    } cases[] = {
        {"vqAbsent", 16, CSharedArea::Access::ReadOnly, PlatformError::NotFound},
        {"vqSmall", kSize + 1, CSharedArea::Access::ReadOnly, PlatformError::Refused},
        {"vqSmall", kSize + 1, CSharedArea::Access::ReadWrite, PlatformError::Refused},
        {"vqNotAMapping", 16, CSharedArea::Access::ReadOnly, PlatformError::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        CSharedArea area = CSharedArea::Attach(c.name, c.size, c.access);
        EXPECT_FALSE(area.IsValid());
        EXPECT_EQ(area.Data(), nullptr);
        EXPECT_EQ(area.Error(), c.error);
    }
    EXPECT_TRUE(CSharedArea::Attach("vqSmall", kSize, CSharedArea::Access::ReadOnly).IsValid());
}

TEST(SharedAreaWin32, APublisherRestartedWhileAClientHoldsTheObjectGetsItBackCleared) {
    CSharedArea client;
    {
        CSharedArea first = CSharedArea::Create("vqRe", 8192);
        ASSERT_TRUE(first.IsValid());
        first.Data()[10] = 1;
        client = CSharedArea::Attach("vqRe", 8192, CSharedArea::Access::ReadOnly);
        ASSERT_TRUE(client.IsValid());
    }
    EXPECT_EQ(client.Data()[10], 1);
    CSharedArea second = CSharedArea::Create("vqRe", 8192);
    ASSERT_TRUE(second.IsValid());
    EXPECT_EQ(client.Data()[10], 0);  // the same memory, zero-filled again
    second.Data()[11] = 2;
    EXPECT_EQ(client.Data()[11], 2);
    EXPECT_TRUE(client.StillNamed());

    // Larger than the object still held: refused, not mapped short.
    const CSharedArea larger = CSharedArea::Create("vqRe", 1 << 20);
    EXPECT_FALSE(larger.IsValid());
    EXPECT_EQ(larger.Error(), PlatformError::Refused);
}

TEST(SignalEventWin32, AnAutoResetEventThatAPeerWaitsOn) {
    CSignalEvent publisher;
    ASSERT_EQ(publisher.Create("vqSIGevent"), PlatformError::None);
    Handle peer(OpenEventA(SYNCHRONIZE, FALSE, Scoped("vqSIGevent").c_str()));
    ASSERT_NE(peer.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(peer.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    publisher.Signal();
    EXPECT_EQ(WaitForSingleObject(peer.h, 1000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(peer.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset
}

TEST(SignalEventWin32, ASignalBeforeTheWaitIsKeptAndTwoCountAsOne) {
    Handle peer(CreateEventA(nullptr, FALSE, FALSE, Scoped("vqSIGevent").c_str()));
    ASSERT_NE(peer.h, nullptr);
    CSignalEvent client;
    ASSERT_EQ(client.Open("vqSIGevent"), PlatformError::None);
    SetEvent(peer.h);
    SetEvent(peer.h);
    EXPECT_TRUE(client.Wait(1000));
    EXPECT_FALSE(client.Wait(0));

    // A signal from another thread wakes a waiter.
    std::thread signaller([&] {
        Sleep(50);
        SetEvent(peer.h);
    });
    EXPECT_TRUE(client.Wait(10000));
    signaller.join();
}

TEST(SignalEventWin32, TimeOutsAreKeptAndNeverInfinite) {
    CSignalEvent client;
    EXPECT_EQ(client.Open("vqNoEvent"), PlatformError::NotFound);
    EXPECT_FALSE(client.IsValid());
    const auto t0 = Clock::now();
    EXPECT_FALSE(client.Wait(30));  // not open: the time passes all the same
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(20));

    CSignalEvent publisher;
    ASSERT_EQ(publisher.Create("vqSIGevent"), PlatformError::None);
    ASSERT_EQ(client.Open("vqSIGevent"), PlatformError::None);
    EXPECT_FALSE(client.Wait(30));
    EXPECT_FALSE(client.Wait(-1));  // at once, not INFINITE
    client.Close();
    EXPECT_FALSE(client.IsValid());
}

TEST(PresenceLockWin32, ANamedMutexOwnedByItsHolder) {
    EXPECT_FALSE(CPresenceLock::Exists("vqHestralAppMutex"));
    CPresenceLock lock;
    ASSERT_EQ(lock.Acquire("vqHestralAppMutex"), PlatformError::None);
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_TRUE(CPresenceLock::Exists("vqHestralAppMutex"));

    // A peer sees a mutex by its name, owned by someone else.
    std::thread peer([] {
        Handle m(OpenMutexA(SYNCHRONIZE, FALSE, Scoped("vqHestralAppMutex").c_str()));
        ASSERT_NE(m.h, nullptr);
        EXPECT_EQ(WaitForSingleObject(m.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(CPresenceLock::Exists("vqHestralAppMutex"));
    });
    peer.join();

    // A second lock of the name, in this process or another thread, is refused.
    CPresenceLock second;
    EXPECT_EQ(second.Acquire("vqHestralAppMutex"), PlatformError::HeldElsewhere);
    std::thread other([] {
        CPresenceLock third;
        EXPECT_EQ(third.Acquire("vqHestralAppMutex"), PlatformError::HeldElsewhere);
    });
    other.join();

    lock.Release();
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(CPresenceLock::Exists("vqHestralAppMutex"));
    EXPECT_EQ(second.Acquire("vqHestralAppMutex"), PlatformError::None);
}

TEST(PresenceLockWin32, AnAbandonedMutexMeansItsOwnerIsGone) {
    // A peer keeps a handle, so the mutex outlives the holder that dies owning it.
    Handle keeper(CreateMutexA(nullptr, FALSE, Scoped("vqHestralAppMutex").c_str()));
    ASSERT_NE(keeper.h, nullptr);
    std::thread holder([] {
        Handle m(CreateMutexA(nullptr, FALSE, Scoped("vqHestralAppMutex").c_str()));
        EXPECT_EQ(WaitForSingleObject(m.h, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        // Ends owning it: abandoned.
    });
    holder.join();
    EXPECT_FALSE(CPresenceLock::Exists("vqHestralAppMutex"));

    // A mutex a peer keeps without owning it is a presence all the same.
    EXPECT_TRUE(CPresenceLock::Exists("vqHestralAppMutex"));

    // A new holder takes over an abandoned mutex.
    std::thread dies([] {
        Handle m(CreateMutexA(nullptr, FALSE, Scoped("vqHestralAppMutex").c_str()));
        WaitForSingleObject(m.h, 0);
    });
    dies.join();
    CPresenceLock lock;
    EXPECT_EQ(lock.Acquire("vqHestralAppMutex"), PlatformError::None);
    EXPECT_TRUE(CPresenceLock::Exists("vqHestralAppMutex"));
}

TEST(ObjectProblemWin32, NamesWhatHoldsTheNameOfAnObjectThatCouldNotBeMade) {
    // A client still holds a smaller mapping of that name (an older publisher's).
    const std::string small = Scoped("vqProblemSmall");
    Handle mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, small.c_str()));
    ASSERT_NE(mapping.h, nullptr);
    EXPECT_NE(ObjectProblem("vqProblemSmall", 1 << 20).find("held by a mapping smaller"),
              std::string::npos);
    // The name is a mutex's.
    const std::string mutexName = Scoped("vqProblemMutex");
    Handle mutex(CreateMutexA(nullptr, FALSE, mutexName.c_str()));
    ASSERT_NE(mutex.h, nullptr);
    EXPECT_NE(ObjectProblem("vqProblemMutex", 64).find("not a mapping"), std::string::npos);
    // Nothing holds the name: the cause is not to be seen.
    EXPECT_NE(ObjectProblem("vqProblemFree", 64).find("could not be created"), std::string::npos);
}

TEST(SafePathWin32, AbsoluteFilePathsAreADrivesOrAShares) {
    const struct {
        const char* path;
        bool absolute;
    } cases[] = {
        {"C:\\data\\shot.png", true},
        {"c:/data/shot.png", true},
        {"\\\\server\\share\\shot.png", true},
        {"//server/share/shot.png", true},
        {"C:shot.png", false},        // relative to the drive's current folder
        {"\\data\\shot.png", false},  // relative to the current drive
        {"/data/shot.png", false},
        {"shot.png", false},
        {"", false},
        {"\\\\.\\PhysicalDrive0", false},  // a device
        {"\\\\?\\C:\\data", false},        // a raw path
        {"//./pipe/x", false},
        {"1:\\data", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAbsoluteFilePath(c.path), c.absolute) << c.path;
    }
}

}  // namespace
