// hestral-sim as a separate process given what a user or a script might hand it by mistake or
// by malice: impossible rates in every format, FIFOs, devices, folders and links where a
// recording should be, corrupt NWB files, objects in the way of the shared areas, a file size
// limit. Each ends with exit 1, one line saying what is wrong, and nothing left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QProcess>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "link/link_layout.h"
#include "platform/ipc_names.h"
#include "platform/presence_lock.h"
#include "replay_fixtures.h"
#include "support/test_env.h"

namespace vq::sim {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

QString SimPath() {
    return QString::fromStdString(vq::test::ExecutablePath("sim/hestral-sim"));
}

// Objects of this test's IPC scope in /dev/shm (the simulator inherits the scope).
std::vector<std::string> ScopedSharedObjects() {
    std::vector<std::string> found;
    const char* scope = std::getenv("VQ_IPC_SCOPE");
    const std::string suffix = std::string(".") + (scope != nullptr ? scope : "");
    for (const auto& e : fs::directory_iterator("/dev/shm")) {
        const std::string name = e.path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

std::string ShmPath(const char* name) {
    return "/dev/shm" + platform::IpcObjectName(name);
}

void RemoveScopedObjects() {
    for (const std::string& name : ScopedSharedObjects()) {
        fs::remove_all("/dev/shm/" + name);
    }
}

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString err;
    QString out;
};

// Runs the simulator to its end (a hang shows as not finished within the generous limit).
Outcome RunSim(QStringList args, std::function<void()> inChild = nullptr, int limitMs = 10000) {
    QProcess p;
    if (inChild) {
        p.setChildProcessModifier(inChild);
    }
    p.start(SimPath(), args << "--duration"
                            << "5");
    Outcome o;
    o.finished = p.waitForFinished(limitMs);
    if (!o.finished) {
        p.kill();
        p.waitForFinished(3000);
    }
    o.exitCode = p.exitCode();
    o.err = QString::fromLocal8Bit(p.readAllStandardError());
    o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return o;
}

// The refusal every case here expects: exit 1, one line on stderr, nothing published.
void ExpectRefusedCleanly(const Outcome& o, const char* expected) {
    ASSERT_TRUE(o.finished) << "the simulator hung";
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(expected)) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
    const std::vector<std::string> objects = ScopedSharedObjects();
    EXPECT_TRUE(objects.empty()) << objects.front();
}

QStringList ReplayArgs(const Fixture& f) {
    QStringList args = {"--replay", QString::fromStdString(f.path)};
    for (const std::string& a : f.extraArgs) {
        args << QString::fromStdString(a);
    }
    return args;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Replace(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadAll(path);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << path;
    text.replace(at, from.size(), to);
    test::WriteText(path, text);
}

std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// ---- Each format's rate field set to a given rate, as near as the field can hold it. ----

void RateInText(const std::string& path, const std::string& key, double rate) {
    Replace(path, key + "30000", key + Number(rate));
}

// The legacy header is 1024 bytes of text padded with spaces: the longer number takes padding.
void RateInLegacyHeaders(const std::string& dir, double rate) {
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string bytes = ReadAll(e.path().string());
        std::string header = bytes.substr(0, 1024);
        const std::string from = "header.sampleRate = 30000;";
        const std::size_t at = header.find(from);
        ASSERT_NE(at, std::string::npos);
        header.replace(at, from.size(), "header.sampleRate = " + Number(rate) + ";");
        header.resize(1024);
        test::WriteText(e.path().string(), header + bytes.substr(1024));
    }
}

// The RHD header's float32 rate at byte 8.
void RateInRhd(const std::string& path, double rate) {
    std::string bytes = ReadAll(path);
    const auto f = static_cast<float>(rate);
    std::memcpy(bytes.data() + 8, &f, sizeof f);
    test::WriteText(path, bytes);
}

// EDF: 300 samples per record, so the rate is 300 / the record's duration, an 8-character
// decimal field: the nearest duration it holds on the far side of the bound.
void RateInEdf(const std::string& path, double rate) {
    const double seconds = 300.0 / rate;
    char field[32];
    if (seconds >= 99999999.0) {
        std::snprintf(field, sizeof field, "99999999");
    } else {
        std::snprintf(field, sizeof field, "%.6f", std::floor(seconds * 1e6) / 1e6);
    }
    std::string text(field);
    text.resize(8, ' ');  // cutting decimals off only shortens the duration
    std::string bytes = ReadAll(path);
    bytes.replace(244, 8, text);
    test::WriteText(path, bytes);
}

void RateInNwb(const std::string& path, double rate) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t start = H5Dopen2(file, "/acquisition/ElectricalSeries/starting_time", H5P_DEFAULT);
    const hid_t attr = H5Aopen(start, "rate", H5P_DEFAULT);
    ASSERT_GE(attr, 0);
    EXPECT_GE(H5Awrite(attr, H5T_NATIVE_DOUBLE, &rate), 0);
    H5Aclose(attr);
    H5Dclose(start);
    H5Fclose(file);
}

// WAV: a 32-bit whole number of frames per second (and bytes per second) in the fmt chunk.
void RateInWav(const std::string& path, double rate) {
    std::string bytes = ReadAll(path);
    const auto frames = static_cast<std::uint32_t>(std::min(rate, 4294967295.0 / 4));
    const std::uint32_t perSecond = frames * 4;
    std::memcpy(bytes.data() + 24, &frames, 4);
    std::memcpy(bytes.data() + 28, &perSecond, 4);
    test::WriteText(path, bytes);
}

struct RateCase {
    const char* name;
    Fixture (*write)(const std::string& dir);
    std::function<void(Fixture* f, double rate)> setRate;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class SimRateBoundsTest : public ::testing::TestWithParam<RateCase> {};

// Rates far below and just or far above what can be replayed: refused before anything is
// published or allocated, in every format. The unchanged fixture plays (the bound is not
// refusing everything).
TEST_P(SimRateBoundsTest, ImpossibleRatesAreRefusedBeforePublishing) {
    const RateCase& c = GetParam();
    RemoveScopedObjects();
    for (const double rate : {1e-300, 1e-5, 1e7 + 1, 1e9}) {
        SCOPED_TRACE("rate " + Number(rate));
        const std::string dir = vq::test::TempDir() + "/rate_" + c.name + "_" + Number(rate);
        Fixture f = c.write(dir);
        c.setRate(&f, rate);
        ExpectRefusedCleanly(RunSim(ReplayArgs(f)), "hestral-sim: cannot replay ");
    }
    const Fixture good = c.write(vq::test::TempDir() + "/rate_" + c.name + "_good");
    const Outcome o = RunSim(ReplayArgs(good) << "--quiet"
                                              << "--replay-once"
                                              << "--speed"
                                              << "0");
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SimRateBoundsTest,
    ::testing::Values(
        RateCase{"oe_binary", test::WriteOeBinary,
                 [](Fixture* f, double r) {
                     RateInText(f->path + "/experiment1/recording1/structure.oebin",
                                "\"sample_rate\": ", r);
                 }},
        RateCase{"oe_legacy", test::WriteOeLegacy,
                 [](Fixture* f, double r) { RateInLegacyHeaders(f->path, r); }},
        RateCase{"spikeglx", test::WriteSpikeGlx,
                 [](Fixture* f, double r) {
                     RateInText(fs::path(f->path).replace_extension(".meta").string(),
                                "imSampRate=", r);
                 }},
        RateCase{"spikeglx_ni", test::WriteSpikeGlxNi,
                 [](Fixture* f, double r) {
                     RateInText(fs::path(f->path).replace_extension(".meta").string(),
                                "niSampRate=", r);
                 }},
        RateCase{"intan_rhd", test::WriteIntanTraditional,
                 [](Fixture* f, double r) { RateInRhd(f->path, r); }},
        RateCase{"intan_split", test::WriteIntanSplit,
                 [](Fixture* f, double r) { RateInRhd(f->path + "/info.rhd", r); }},
        RateCase{"edf", test::WriteEdf, [](Fixture* f, double r) { RateInEdf(f->path, r); }},
        RateCase{"bdf", test::WriteBdf, [](Fixture* f, double r) { RateInEdf(f->path, r); }},
        RateCase{"nwb", test::WriteNwb, [](Fixture* f, double r) { RateInNwb(f->path, r); }},
        // Every sound format goes through the same reader; WAV's field holds the most rates.
        RateCase{"wav", test::WriteWav, [](Fixture* f, double r) { RateInWav(f->path, r); }},
        RateCase{"raw", test::WriteRaw, [](Fixture* f, double r) { f->extraArgs[1] = Number(r); }}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// ---- Nodes that are not regular files where a recording's file should be. ----

enum class Node { Fifo, CharDevice, Folder, Symlink };

const char* NodeName(Node n) {
    switch (n) {
        case Node::Fifo:
            return "fifo";
        case Node::CharDevice:
            return "char_device";
        case Node::Folder:
            return "folder";
        case Node::Symlink:
            return "symlink";
    }
    return "";
}

// Puts a node of kind `n` at `path` (a link points at `target`, a real file of the format);
// false when this system does not let the test make one.
bool MakeNode(Node n, const std::string& path, const std::string& target) {
    fs::remove_all(path);
    fs::create_directories(fs::path(path).parent_path());
    switch (n) {
        case Node::Fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case Node::CharDevice:
            return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // as /dev/null
        case Node::Folder:
            return fs::create_directory(path);
        case Node::Symlink:
            fs::create_symlink(target, path);
            return true;
    }
    return false;
}

struct NodeCase {
    const char* name;
    Fixture (*write)(const std::string& dir);
    // The file of the written fixture that the node replaces, relative to the fixture's
    // folder; the simulator is given `given` (empty: the fixture's own path).
    const char* file;
    const char* given;
};

void PrintTo(const NodeCase& c, std::ostream* os) {
    *os << c.name;
}

class SimNodeTest : public ::testing::TestWithParam<NodeCase> {};

// A FIFO, a device, a folder or a symbolic link at the name of a recording's file (the one
// named, or one the reader opens beside it): refused at once, nothing read from the node,
// nothing published; the node is still what it was.
TEST_P(SimNodeTest, NonRegularFilesAreRefusedWithoutBlocking) {
    const NodeCase& c = GetParam();
    RemoveScopedObjects();
    for (const Node n : {Node::Fifo, Node::CharDevice, Node::Folder, Node::Symlink}) {
        SCOPED_TRACE(NodeName(n));
        const std::string dir = vq::test::TempDir() + "/node_" + c.name + "_" + NodeName(n);
        Fixture f = c.write(dir);
        const std::string file = dir + "/" + c.file;
        const std::string target = dir + "/real_" + fs::path(file).filename().string();
        fs::rename(file, target);
        if (!MakeNode(n, file, target)) {
            std::printf("cannot make a %s here; that column is skipped\n", NodeName(n));
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);
        if (*c.given != '\0') {
            f.path = dir + "/" + c.given;
        }
        const Outcome o = RunSim(ReplayArgs(f));
        // A folder named like a file is taken for a recording folder, with its own message.
        ExpectRefusedCleanly(o, "hestral-sim: cannot replay ");
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (n == Node::Symlink) {
            EXPECT_TRUE(o.err.contains("it is a symbolic link")) << o.err.toStdString();
            EXPECT_EQ(fs::read_symlink(file), target);
        } else if (n != Node::Folder) {
            EXPECT_TRUE(o.err.contains(n == Node::Fifo ? "it is a FIFO" : "it is a device"))
                << o.err.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SimNodeTest,
    ::testing::Values(
        NodeCase{"oebin", test::WriteOeBinary, "experiment1/recording1/structure.oebin",
                 "experiment1/recording1/structure.oebin"},
        NodeCase{"oebin_data", test::WriteOeBinary,
                 "experiment1/recording1/continuous/Rhythm_FPGA-100.0/continuous.dat", ""},
        NodeCase{"legacy_named", test::WriteOeLegacy, "100_CH1.continuous", "100_CH1.continuous"},
        NodeCase{"spikeglx_bin", test::WriteSpikeGlx, "run_g0_t0.imec0.ap.bin", ""},
        NodeCase{"spikeglx_meta", test::WriteSpikeGlx, "run_g0_t0.imec0.ap.meta", ""},
        NodeCase{"intan_rhd", test::WriteIntanTraditional, "session_240101_120000.rhd", ""},
        NodeCase{"intan_amplifier", test::WriteIntanSplit, "amplifier.dat", ""},
        NodeCase{"edf", test::WriteEdf, "night.edf", ""},
        NodeCase{"bdf", test::WriteBdf, "eeg.bdf", ""},
        NodeCase{"nwb", test::WriteNwb, "session.nwb", ""},
        NodeCase{"wav", test::WriteWav, "tone.wav", ""},
        NodeCase{"flac", test::WriteFlac, "tone.flac", ""},
        NodeCase{"raw", test::WriteRaw, "dump.i16", ""}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

// ---- Corrupt NWB files: HDF5 may crash on them, the simulator must not. ----

// Byte-mutated copies of a valid file (a fixed seed: the same files every run): each is
// refused with one line or plays; the simulator never crashes or hangs.
TEST(SimCorruptNwbTest, MutatedFilesAreRefusedWithOneLineOrPlay) {
    RemoveScopedObjects();
    const Fixture f = test::WriteNwb(vq::test::TempDir() + "/nwb_seed");
    const std::string original = ReadAll(f.path);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int refused = 0;
    for (int i = 0; i < 24; ++i) {
        std::string bytes = original;
        // Mutations where HDF5 keeps its structures: the first 4 KB (superblock, object
        // headers, heaps), a few bytes each.
        const int count = 1 + static_cast<int>(next() % 8);
        for (int k = 0; k < count; ++k) {
            bytes[next() % std::min<std::size_t>(bytes.size(), 4096)] =
                static_cast<char>(next() & 0xFF);
        }
        const std::string path = vq::test::TempDir() + "/mutated" + std::to_string(i) + ".nwb";
        test::WriteText(path, bytes);
        SCOPED_TRACE(path);
        // Time for the reading process's 30 s of patience with a file that hangs HDF5.
        const Outcome o = RunSim(
            {"--quiet", "--replay", QString::fromStdString(path), "--replay-once", "--speed", "0"},
            nullptr, 60000);
        ASSERT_TRUE(o.finished) << "the simulator hung";
        if (o.exitCode == 1) {
            ++refused;
            EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
            EXPECT_TRUE(o.err.startsWith("hestral-sim: cannot replay ")) << o.err.toStdString();
        } else {
            EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        }
        EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
    }
    EXPECT_GT(refused, 0);
}

// Processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const std::string stat = ReadAll(e.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == parent && state != 'Z') {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

bool Gone(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// The NWB reading process lives as long as the replay and no longer: it ends with the
// simulator whether that stops on a signal or is killed outright.
TEST(SimNwbReaderTest, TheReadingProcessEndsWithTheSimulator) {
    RemoveScopedObjects();
    const Fixture f = test::WriteNwb(vq::test::TempDir() + "/nwb_reader");
    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        QProcess p;
        p.start(SimPath(), {"--replay", QString::fromStdString(f.path), "--duration", "30"});
        ASSERT_TRUE(p.waitForStarted(5000));
        QByteArray out;
        while (!out.contains("running") && p.waitForReadyRead(10000)) {
            out += p.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("running")) << p.readAllStandardError().toStdString();
        const std::vector<pid_t> readers = ChildrenOf(static_cast<pid_t>(p.processId()));
        ASSERT_EQ(readers.size(), 1u);
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(10000));
        if (signal == SIGINT) {
            EXPECT_EQ(p.exitCode(), 0);
            EXPECT_TRUE(p.readAllStandardOutput().contains("stopped after"));
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Gone(readers[0]) && std::chrono::steady_clock::now() < end) {
            ::usleep(10000);
        }
        EXPECT_TRUE(Gone(readers[0])) << "the reading process outlived the simulator";
        RemoveScopedObjects();  // a killed simulator leaves its objects
    }
}

// A file whose opening takes HDF5 a while (20000 groups to look through, about a second):
// SIGINT meanwhile ends the simulator at once with that reason, not as a bad file.
TEST(SimNwbReaderTest, SigintWhileOpeningSaysSo) {
    RemoveScopedObjects();
    const std::string path = vq::test::TempDir() + "/slow.nwb";
    {
        const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        const hid_t acq = H5Gcreate2(file, "/acquisition", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        for (int i = 0; i < 20000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "g%05d", i);
            H5Gclose(H5Gcreate2(acq, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        }
        H5Gclose(acq);
        H5Fclose(file);
    }
    QProcess p;
    p.start(SimPath(), {"--replay", QString::fromStdString(path), "--duration", "30"});
    ASSERT_TRUE(p.waitForStarted(5000));
    const auto pid = static_cast<pid_t>(p.processId());
    // The reading process exists: the simulator is waiting for its answer.
    std::vector<pid_t> readers;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((readers = ChildrenOf(pid)).empty() && std::chrono::steady_clock::now() < end) {
        ::usleep(2000);
    }
    ASSERT_EQ(readers.size(), 1u);
    ::kill(pid, SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("stopped by SIGINT while opening")) << err.toStdString();
    EXPECT_TRUE(err.contains("nothing was published")) << err.toStdString();
    EXPECT_TRUE(ScopedSharedObjects().empty());
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Gone(readers[0]) && std::chrono::steady_clock::now() < gone) {
        ::usleep(10000);
    }
    EXPECT_TRUE(Gone(readers[0]));
}

// ---- What stands in the way of the simulator's own objects. ----

TEST(SimObjectsInTheWayTest, AFolderAtTheLockIsNotTakenForARunningCopy) {
    RemoveScopedObjects();
    const std::string lock = ShmPath(link::kAppMutexName);
    ASSERT_TRUE(fs::create_directory(lock));
    const Outcome o = RunSim({"--quiet"});
    fs::remove_all(lock);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains("already running")) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QString::fromStdString(lock + " is a folder")))
        << o.err.toStdString();
}

TEST(SimObjectsInTheWayTest, AFailedAreaIsNamedWithWhatIsInItsWay) {
    RemoveScopedObjects();
    const std::string spike = ShmPath(link::kSpikeName);
    ASSERT_TRUE(fs::create_directory(spike));
    const Outcome o = RunSim({"--quiet"});
    fs::remove_all(spike);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QString("cannot create the spike area ") + link::kSpikeName))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QString::fromStdString(spike + " is a folder")))
        << o.err.toStdString();
    // The areas made before it are gone again; only the presence object stays, as always.
    for (const std::string& name : ScopedSharedObjects()) {
        EXPECT_EQ(name.rfind(link::kAppMutexName, 0), 0u) << name;
    }
}

// Under a file size limit below the ring's size, sizing the ring fails: reported, and no
// half-made object is left (the limit's signal would have ended the simulator mid-way).
TEST(SimObjectsInTheWayTest, AFileSizeLimitIsReportedAndLeavesNoObject) {
    RemoveScopedObjects();
    const Outcome o = RunSim({"--quiet"}, [] {
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QString("cannot create the receive ring ") + link::kReceiveName))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("ulimit -f")) << o.err.toStdString();
    for (const std::string& name : ScopedSharedObjects()) {
        EXPECT_EQ(name.rfind(link::kAppMutexName, 0), 0u) << name;
    }
}

}  // namespace
}  // namespace vq::sim
