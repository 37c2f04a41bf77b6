// --help and --version of the three programs, run as a user runs them: from a terminal that
// has no display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/standard_options.h"
#include "support/test_env.h"

namespace {

struct Answer {
    std::optional<int> status;
    std::string printed;
};

Answer Ask(std::vector<const char*> args, const char* help) {
    args.insert(args.begin(), "prog");
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    Answer a;
    a.status = vq::platform::AnswerStandardOptions(static_cast<int>(args.size()), args.data(),
                                                   {"prog", help}, out);
    std::fclose(out);
    a.printed.assign(buffer, size);
    std::free(buffer);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
    return a;
}

TEST(StandardOptionsTest, AnswersTheFirstOfVersionOrHelpAndLeavesEverythingElse) {
    const std::string version = std::string("prog ") + vq::platform::ProjectVersion() + "\n";
    struct Case {
        std::vector<const char*> args;
        const char* help;
        std::optional<int> status;
        std::string printedStart;
    };
    const std::vector<Case> cases = {
        {{}, "HELP\n", std::nullopt, ""},
        {{"-platform", "offscreen"}, "HELP\n", std::nullopt, ""},
        {{"-platform", "offscreen", "--version"}, "HELP\n", 0, version},
        {{"--help", "--version"}, "HELP\n", 0, "HELP\n"},
        {{"-h"}, "HELP\n", 0, "HELP\n"},
        {{"--version", "--help"}, "HELP\n", 0, version},
        // Without a text of its own, --help is the program's parser's to answer.
        {{"--help"}, nullptr, std::nullopt, ""},
        {{"--help", "--version"}, nullptr, 0, version},
        // After "--" nothing is an option; near misses are not ours either.
        {{"--", "--version"}, "HELP\n", std::nullopt, ""},
        {{"--versions", "-help", "--version=2"}, "HELP\n", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const Answer a = Ask(c.args, c.help);
        std::string line;
        for (const char* arg : c.args) {
            line += std::string(arg) + " ";
        }
        EXPECT_EQ(a.status, c.status) << line;
        EXPECT_EQ(a.printed.substr(0, c.printedStart.size()), c.printedStart) << line;
        if (!c.status) {
            EXPECT_TRUE(a.printed.empty()) << line;
        }
    }
}

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// The program as started from a terminal without any display (no X, no Wayland, no Qt
// platform chosen), with a time bound only to catch a hang.
Outcome RunWithoutDisplay(const std::string& program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(name);
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(vq::test::ExecutablePath(program)), args);
    Outcome r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST(CommandLineTest, EveryProgramAnswersHelpAndVersionWithoutADisplay) {
    const QString version = vq::platform::ProjectVersion();
    const std::vector<std::pair<std::string, QString>> programs = {
        {"app/oscilloscope", "oscilloscope"},
        {"sim/hestral-sim", "hestral-sim"},
        {"remote/ctl/oscilloscope-ctl", "oscilloscope-ctl"},
    };
    for (const auto& [path, name] : programs) {
        const Outcome v = RunWithoutDisplay(path, {"--version"});
        EXPECT_EQ(v.status, 0) << path << ": " << v.err.toStdString();
        EXPECT_TRUE(v.out.startsWith(name + " " + version + "\n")) << v.out.toStdString();
        EXPECT_TRUE(v.out.contains("GPL")) << path;
        EXPECT_TRUE(v.err.isEmpty()) << path << ": " << v.err.toStdString();

        const Outcome h = RunWithoutDisplay(path, {"--help"});
        EXPECT_EQ(h.status, 0) << path << ": " << h.err.toStdString();
        // The simulator's parser names the program as it was started (a path here).
        const QString first = h.out.section('\n', 0, 0);
        EXPECT_TRUE(first.startsWith("usage: ", Qt::CaseInsensitive) && first.contains(name))
            << h.out.toStdString();
        EXPECT_TRUE(h.out.contains("--version")) << path << " lists --version";
        EXPECT_TRUE(h.err.isEmpty()) << path << ": " << h.err.toStdString();
    }
}

TEST(CommandLineTest, AWrongOptionStillFailsWithUsage) {
    // Only --help and --version were added: the simulator and the client keep refusing what
    // they do not know.
    const Outcome sim = RunWithoutDisplay("sim/hestral-sim", {"--frob"});
    EXPECT_EQ(sim.status, 1);
    EXPECT_TRUE(sim.err.contains("frob")) << sim.err.toStdString();
    const Outcome ctl = RunWithoutDisplay("remote/ctl/oscilloscope-ctl", {"--frob"});
    EXPECT_EQ(ctl.status, 3);
    EXPECT_TRUE(ctl.err.contains("usage:")) << ctl.err.toStdString();
}

}  // namespace

namespace {

// scripts/demo with this build's programs (the build is already done), offscreen.
Outcome RunDemo(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VQ_DEMO_BUILD_DIR", QString::fromStdString(vq::test::BuildDir()));
    env.insert("VQ_DEMO_NO_BUILD", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VQ_SOURCE_DIR "/scripts/demo"), args);
    Outcome r;
    // An oscilloscope that started without the simulator would wait in its retry box (no one
    // answers it offscreen): the bound catches that.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST(DemoTest, ARecordingThatCannotBeReadEndsTheDemoWithTheSimulatorsMessage) {
    const Outcome r = RunDemo({"--replay", "/no/such/file"});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("hestral-sim: cannot replay /no/such/file")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("the oscilloscope is not started")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("oscilloscope: cannot attach")) << "the oscilloscope was started";
}

TEST(DemoTest, HelpNamesTheDemoAndTheSimulatorsOptions) {
    const Outcome r = RunDemo({"--help"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("usage: scripts/demo")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("--replay <PATH>")) << r.out.toStdString();
}

}  // namespace
