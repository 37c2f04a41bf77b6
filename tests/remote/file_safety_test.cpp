// Paths that are no regular file, and a disk that is full, through the methods a script calls
// (open, save, export of each kind, screenshot) and the snapshot a user loads: refused at once,
// the node left as it was; on a full disk an error, and the file that was there kept whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/measure_tools.h"
#include "platform/file_dialog.h"
#include "profile/profile.h"
#include "remote/method_calls.h"
#include "remote/scope_methods.h"
#include "view_capture/capture_fixture.h"

namespace vq {
namespace {

using test::CMethodCalls;

constexpr qint64 kRefusedWithinMs = 1000;  // a blocking open would not come back at all

std::pair<std::int16_t, std::int16_t> Signal(std::size_t i) {
    return {static_cast<std::int16_t>((i % 200) * 50 - 5000), static_cast<std::int16_t>(i % 7)};
}

// What a node is, to tell whether anything changed it.
struct NodeState {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    dev_t rdev = 0;
    std::string link;     // a symlink's target
    QByteArray contents;  // a regular file's (or the symlink target's) bytes
    QStringList entries;  // a folder's

    bool operator==(const NodeState&) const = default;
};

NodeState StateOf(const std::string& path, const std::string& linkTarget = {}) {
    NodeState s;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return s;
    }
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mode = st.st_mode;
    s.rdev = st.st_rdev;
    if (S_ISLNK(st.st_mode)) {
        char buffer[4096];
        const ssize_t n = readlink(path.c_str(), buffer, sizeof(buffer));
        s.link.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    if (S_ISDIR(st.st_mode)) {
        s.entries =
            QDir(QString::fromStdString(path))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    }
    const std::string regular = S_ISREG(st.st_mode) ? path : linkTarget;
    if (!regular.empty()) {
        QFile f(QString::fromStdString(regular));
        if (f.open(QIODevice::ReadOnly)) {
            s.contents = f.readAll();
        }
    }
    return s;
}

class FileSafetyTest : public test::CaptureFixture, public CMethodCalls {
  protected:
    FileSafetyTest() : CMethodCalls(&m_server) {}

    void SetUp() override {
        CaptureFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(dir.isValid());
        remote::AddScopeMethods(m_server, *view, Frame().MeasureTools());
        PutChannel(1, 2, 1);
        FeedN(45000, Signal);
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    // Each call a script makes that reads or replaces `path`: the answer of each.
    struct Use {
        const char* name;
        QString method;
        QJsonObject params;
    };
    static std::vector<Use> Uses(const std::string& file) {
        const QString path = QString::fromStdString(file);
        std::vector<Use> uses = {
            {"open", "open", {{"path", path}}},
            {"save", "save", {{"path", path}}},
            {"screenshot", "screenshot", {{"path", path}}},
        };
        for (const char* kind :
             {"sweep_csv", "history_csv", "history_wav", "spectrum_csv", "display_png"}) {
            uses.push_back({kind, "export", {{"kind", kind}, {"path", path}}});
        }
        return uses;
    }

    // Load Snapshot as the user does it: the dialog answers `path`; the refusal is a box.
    std::string LoadSnapshot(const std::string& path) {
        const platform::FileDialogHandler previous = platform::SetFileDialogHandler(
            [&](const platform::FileDialogRequest&) { return path; });
        messages.clear();
        Frame().MeasureTools()->LoadSnapshot();
        platform::SetFileDialogHandler(previous);
        return messages.empty() ? std::string() : messages.front().text;
    }

    QTemporaryDir dir;

  private:
    remote::CRemoteServer m_server;
};

TEST_F(FileSafetyTest, EveryUseOfAPathThatIsNoRegularFileIsRefusedAndLeavesItAlone) {
    // Each kind in the mode it exports: the spectrum in frequency mode, the rest in time mode.
    struct Node {
        const char* kind;
        std::string path;
        std::string target;  // for the symlink: the file it points to
    };
    const std::string target = Path("target.csv");
    {
        QFile f(QString::fromStdString(target));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# program: Oscilloscope 1.0\ntime_s,chan1 (uV)\n0,1\n");
    }
    std::vector<Node> nodes = {{"fifo", Path("fifo"), {}},
                               {"folder", Path("folder"), {}},
                               {"symlink", Path("link"), target}};
    ASSERT_EQ(mkfifo(nodes[0].path.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(nodes[1].path.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), nodes[2].path.c_str()), 0);
    // A device node of our own (the null device's numbers): never /dev itself.
    const std::string device = Path("device");
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        nodes.push_back({"device", device, {}});
    } else {
        std::printf("no device node (needs root): that row is left out\n");
    }

    // Should a FIFO's open block after all, a writer comes after a while, so that the test
    // fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        for (int i = 0; i < 300 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        while (!done) {
            const int fd = open(nodes[0].path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    for (const bool frequency : {false, true}) {
        if (frequency) {
            CMethodCalls::Result(Call("set", {{"mode", "frequency"}}));
            FeedN(61000, Signal);  // a spectrum every 60000 samples
        }
        for (const Node& node : nodes) {
            const NodeState before = StateOf(node.path, node.target);
            for (const Use& use : Uses(node.path)) {
                const bool spectrum = QString(use.name) == "spectrum_csv";
                const bool sweep = QString(use.name) == "sweep_csv";
                if ((spectrum || sweep) && spectrum != frequency) {
                    continue;  // each in the mode it exports
                }
                if (frequency && !spectrum) {
                    continue;
                }
                QElapsedTimer timer;
                timer.start();
                const QJsonObject answer = Call(use.method, use.params);
                const qint64 ms = timer.elapsed();
                const std::string what = std::string(node.kind) + " x " + use.name;
                EXPECT_EQ(CMethodCalls::Code(answer), remote::kMessage)
                    << what << ": " << QJsonDocument(answer).toJson().toStdString();
                EXPECT_LT(ms, kRefusedWithinMs) << what;
                EXPECT_TRUE(StateOf(node.path, node.target) == before) << what << " changed it";
                if (std::string(node.kind) != "folder" || use.method == "open") {
                    // Why, in words: the kind of node it is.
                    EXPECT_TRUE(CMethodCalls::Message(answer).contains("it is a"))
                        << what << ": " << CMethodCalls::Message(answer).toStdString();
                }
            }
            if (!frequency) {
                QElapsedTimer timer;
                timer.start();
                const std::string said = LoadSnapshot(node.path);
                EXPECT_LT(timer.elapsed(), kRefusedWithinMs) << node.kind << " x load snapshot";
                EXPECT_NE(said.find("it is a"), std::string::npos)
                    << node.kind << " x load snapshot: " << said;
                EXPECT_TRUE(StateOf(node.path, node.target) == before) << node.kind;
            }
        }
    }
    done = true;
    unblock.join();
    messages.clear();

    // The same calls on a fresh path succeed: the refusals above were for the nodes.
    CMethodCalls::Result(Call("set", {{"mode", "time"}}));
    FeedN(45000, Signal);
    for (const Use& use : Uses(Path("fresh"))) {
        if (QString(use.name) == "spectrum_csv" || use.method == "open") {
            continue;
        }
        QFile::remove(dir.filePath("fresh"));
        CMethodCalls::Result(Call(use.method, use.params));
    }
    ASSERT_FALSE(QFile::exists(dir.filePath("fresh.ocf")));
    CMethodCalls::Result(Call("save", {{"path", dir.filePath("fresh.ocf")}}));
    CMethodCalls::Result(Call("open", {{"path", dir.filePath("fresh.ocf")}}));
    EXPECT_EQ(LoadSnapshot(target), "");
}

TEST(ProfileFileSafety, AProfileThatIsNoRegularFileIsNotUsed) {
    // An application's profile of its own in this test's settings folder.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/VqSafety";
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string file = (folder + "/Node.conf").toStdString();
    const std::string target = (folder + "/elsewhere.conf").toStdString();
    {
        QFile f(QString::fromStdString(target));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[A]\nb=1\n");
    }
    struct Maker {
        const char* kind;
        std::function<int()> make;
    };
    const Maker makers[] = {
        {"fifo", [&] { return mkfifo(file.c_str(), 0600); }},
        {"folder", [&] { return mkdir(file.c_str(), 0700); }},
        {"symlink", [&] { return symlink(target.c_str(), file.c_str()); }},
    };
    for (const Maker& m : makers) {
        ASSERT_EQ(m.make(), 0) << m.kind;
        const NodeState before = StateOf(file, target);
        QElapsedTimer timer;
        timer.start();
        {
            profile::CProfile p("VqSafety", "Node", false);
            EXPECT_FALSE(p.Contains("A/b")) << m.kind << ": read through";
            p.SetValue("A/c", 2);  // kept for the session only
            EXPECT_EQ(p.Value("A/c").toInt(), 2) << m.kind;
            p.Sync();
        }
        EXPECT_LT(timer.elapsed(), kRefusedWithinMs) << m.kind;
        EXPECT_TRUE(StateOf(file, target) == before) << m.kind << " changed";
        ASSERT_EQ(std::string(m.kind) == "folder" ? rmdir(file.c_str()) : unlink(file.c_str()), 0);
    }
    // A regular file is used as before.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(target), QString::fromStdString(file)));
    profile::CProfile p("VqSafety", "Node", false);
    EXPECT_EQ(p.Value("A/b").toInt(), 1);
}

// A filesystem of 1 MiB of its own, filled up; unmounted at the end.
class FullDisk {
  public:
    explicit FullDisk(const std::string& where) : m_path(where) {
        if (mkdir(where.c_str(), 0700) != 0 ||
            mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") !=
                0) {
            return;
        }
        m_mounted = true;
    }
    ~FullDisk() {
        if (m_mounted) {
            umount2(m_path.c_str(), MNT_DETACH);
        }
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    std::string Path(const char* name) const { return m_path + "/" + name; }

    // Takes up every byte left.
    void Fill() const {
        const int fd = open(Path("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
    }

  private:
    std::string m_path;
    bool m_mounted = false;
};

TEST_F(FileSafetyTest, OnAFullDiskEveryWriteFailsAndTheOldFileStaysWhole) {
    FullDisk disk(Path("disk"));
    // Without the right to mount, the process's file size limit fails the writes for real.
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    const bool limited = !disk.Mounted();
    const auto old = [&](const char* name) {
        return disk.Mounted() ? disk.Path(name) : Path(name);
    };
    struct Case {
        const char* name;
        QString method;
        QJsonObject params;
        const char* file;
    };
    std::vector<Case> cases = {
        {"save", "save", {}, "old.ocf"},
        {"screenshot", "screenshot", {}, "old.png"},
    };
    for (const char* kind : {"sweep_csv", "history_csv", "history_wav", "display_png"}) {
        cases.push_back({kind, "export", {{"kind", kind}}, kind});
    }
    cases.push_back({"spectrum_csv", "export", {{"kind", "spectrum_csv"}}, "spectrum_csv"});
    // Old files of a few KiB, more than a tmpfs page each: what a failed write must not touch.
    QByteArray before(6033, '\0');
    for (int i = 0; i < before.size(); ++i) {
        before[i] = static_cast<char>('a' + i % 26);
    }
    for (const Case& c : cases) {
        QFile f(QString::fromStdString(old(c.file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before), before.size());
    }
    if (disk.Mounted()) {
        disk.Fill();
    } else {
        std::printf("no tmpfs (needs the right to mount): a file size limit of 4 KiB instead\n");
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = kept;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    for (const Case& c : cases) {
        if (QString(c.name) == "spectrum_csv") {
            if (limited) {
                setrlimit(RLIMIT_FSIZE, &kept);
            }
            CMethodCalls::Result(Call("set", {{"mode", "frequency"}}));
            FeedN(61000, Signal);  // a spectrum every 60000 samples
            if (limited) {
                rlimit small = kept;
                small.rlim_cur = 4096;
                setrlimit(RLIMIT_FSIZE, &small);
            }
        }
        QJsonObject params = c.params;
        params.insert("path", QString::fromStdString(old(c.file)));
        const QJsonObject answer = Call(c.method, params);
        EXPECT_EQ(CMethodCalls::Code(answer), remote::kMessage)
            << c.name << ": " << QJsonDocument(answer).toJson().toStdString();
        EXPECT_FALSE(CMethodCalls::Message(answer).contains("no spectrum")) << c.name;
        EXPECT_TRUE(CMethodCalls::Message(answer).contains("nable to write"))
            << c.name << ": " << CMethodCalls::Message(answer).toStdString();
        QFile f(QString::fromStdString(old(c.file)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(f.readAll(), before) << c.name << " damaged the old file";
    }
    if (limited) {
        setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    // Nothing of the failed writes is left behind (temporary files).
    const QStringList left = QDir(QString::fromStdString(disk.Mounted() ? disk.Path("") : Path("")))
                                 .entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.size(), static_cast<qsizetype>(cases.size()) + (disk.Mounted() ? 1 : 0))
        << left.join(' ').toStdString();
}

}  // namespace
}  // namespace vq
