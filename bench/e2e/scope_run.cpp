/*
 * Starts an X server if one is wanted, then the simulator, then the oscilloscope, in a scope named
 * after this process and the run, and measures the oscilloscope from outside. Its statistics come
 * from its standard error: Pump() and Drain() append that to m_log and Stats() searches it, so the
 * figures are only as fresh as the last of those calls. CPU time and memory are read from /proc by
 * process id. Call() connects to the remote interface on first use, while SetSampling() goes
 * through the link library; both first set this process's own VQ_IPC_SCOPE to that of the run.
 */
#include "bench/e2e/scope_run.h"

#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/link_state.h"
#include "remote/ctl/ctl_arguments.h"
#include "remote/socket_folder.h"

namespace vq::bench {
namespace {

// Goes into the scope's name and the display number, so that runs of one process do not meet: the
// second run of process 1234 gets the scope bench1234r2.
int g_runs = 0;

// The child ends with the benchmark even when the benchmark is killed: SIGTERM, so a
// simulator still removes its shared memory.
void EndWithUs(QProcess* process) {
    // Runs in the child between fork and exec, so it has to be set before start().
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Starts `program` through taskset when a core is given.
void Start(QProcess* process, const QString& program, const QStringList& args, int core) {
    EndWithUs(process);
    if (core >= 0) {
        // taskset replaces itself with the program and keeps the process id, so processId() and
        // the /proc figures are those of the program itself.
        process->start("taskset", QStringList{"-c", QString::number(core), program} + args);
    } else {
        process->start(program, args);
    }
    process->waitForStarted();
}

// The build whose programs run: VQ_BENCH_BUILD_DIR names another one (an earlier commit's,
// for figures before and after a change in the same run), otherwise this one.
QString BuildDir() {
    const QString other = qEnvironmentVariable("VQ_BENCH_BUILD_DIR");
    return other.isEmpty() ? QString(VQ_BUILD_DIR) : other;
}

}  // namespace

// Takes the last core of the list's lower half and the last of all: from cores 0 to 7 the
// simulator gets 3 and the oscilloscope 7. With fewer than two cores, or when the affinity cannot
// be read, both are -1 and Start() pins nothing.
void PickCores(int* simCore, int* scopeCore) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set)) {
                cores.push_back(c);
            }
        }
    }
    *simCore = cores.size() >= 2 ? cores[cores.size() / 2 - 1] : -1;
    *scopeCore = cores.size() >= 2 ? cores.back() : -1;
}

CScopeRun::CScopeRun(const RunOptions& options) {
    const QString scope = QString("bench%1r%2").arg(getpid()).arg(++g_runs);
    m_ipcScope = scope;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VQ_IPC_SCOPE", scope);
    if (options.underX) {
        // Gives displays :200 to :899. Process 1234 in its second run: 1236 % 700 = 536, so :736.
        const QString display = QString(":%1").arg(200 + (getpid() + g_runs) % 700);
        EndWithUs(&m_xserver);
        QStringList args = {display, "-screen", "0", options.screen, "-nolisten", "tcp"};
        if (!options.framebufferDir.isEmpty()) {
            args += {"-fbdir", options.framebufferDir};
        }
        m_xserver.start("Xvfb", args);
        // An early return leaves m_started false, which is how the caller learns of the failure
        // through Started().
        if (!m_xserver.waitForStarted()) {
            return;
        }
        // The process is launched, but the server needs a moment more before it accepts
        // connections.
        QThread::msleep(700);
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
    } else {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    if (options.remote || !options.profile.isEmpty()) {
        m_settings = std::make_unique<QTemporaryDir>();
        QDir().mkpath(m_settings->path() + "/Veltrane");
        QFile conf(m_settings->path() + "/Veltrane/Oscilloscope.conf");
        if (!conf.open(QIODevice::WriteOnly)) {
            return;
        }
        // The profile follows the [Remote] section, so it has to open with a section header of its
        // own; otherwise its keys would land in [Remote].
        conf.write(QByteArray("[Remote]\nEnabled=") + (options.remote ? "true" : "false") + "\n" +
                   options.profile.toUtf8() + "\n");
        conf.close();
        env.insert("XDG_CONFIG_HOME", m_settings->path());
    }
    m_sim.setProcessEnvironment(env);
    Start(&m_sim, BuildDir() + "/sim/hestral-sim",
          QStringList{"--quiet", "--speed", QString::number(options.speed)} + options.simArgs,
          options.simCore);
    QThread::msleep(300);
    // The simulator took its copy of the environment above, so these reach the oscilloscope only.
    env.insert("VQ_AUTOMATION", "1");
    env.insert("VQ_AUTOMATION_STATS", "1");
    env.insert("VQ_AUTOMATION_SCRIPT", options.script);
    m_scope.setProcessEnvironment(env);
    // waitForReadyRead() watches the current read channel; without this, Pump() and Drain() would
    // wait for standard output while the statistics come on standard error.
    m_scope.setReadChannel(QProcess::StandardError);
    Start(&m_scope, BuildDir() + "/app/oscilloscope", {}, options.scopeCore);
    m_started = m_sim.state() == QProcess::Running && m_scope.state() == QProcess::Running;
}

// The order matters: the simulator is stopped first, the oscilloscope then has 5 s to end by
// itself before it is killed, and the X server goes last because the oscilloscope draws on it.
CScopeRun::~CScopeRun() {
    m_remote.Close();
    m_sim.terminate();
    m_sim.waitForFinished(5000);
    m_scope.waitForFinished(5000);
    if (m_scope.state() != QProcess::NotRunning) {
        m_scope.kill();
        m_scope.waitForFinished(2000);
    }
    if (m_xserver.state() != QProcess::NotRunning) {
        m_xserver.terminate();
        m_xserver.waitForFinished(3000);
    }
}

// No event loop runs here, so the output is fetched by these waits. A wait may overrun `ms` by up
// to about 50 ms, so callers time the interval themselves.
void CScopeRun::Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        m_scope.waitForReadyRead(50);
        m_log += m_scope.readAllStandardError();
    }
}

void CScopeRun::Drain() {
    m_scope.waitForReadyRead(0);
    m_log += m_scope.readAllStandardError();
}

// Goes through all matches and keeps the last; all fields are 0 when no statistics line has been
// read yet.
ScopeStats CScopeRun::Stats() const {
    static const QRegularExpression re("stats: packets=(\\d+) overruns=(\\d+) history=(\\d+)");
    ScopeStats s;
    auto it = re.globalMatch(QString::fromLatin1(m_log));
    while (it.hasNext()) {
        const auto m = it.next();
        s = {m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble()};
    }
    return s;
}

double ProcessCpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last ')'. For a process that is gone the line is empty and the
    // result 0.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Fields after the command: state is field 3, utime 14, stime 15.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        }
        if (i == 15) {
            stime = std::stoull(field);
        }
    }
    // The kernel counts in clock ticks: 250 ticks at 100 a second are 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CScopeRun::CpuSeconds() const {
    return ProcessCpuSeconds(m_scope.processId());
}

// Not BuildDir(): the reference window stays this build's even when VQ_BENCH_BUILD_DIR names
// another, so that both are measured against the same window.
QString BareWindowProgram() {
    return QString(VQ_BUILD_DIR) + "/bench/e2e/vq_bench_bare_window";
}

namespace {

// A "VmHWM:" or "VmRSS:" line of a process's status, in MB.
double StatusMb(qint64 pid, const char* field) {
    // Reads word by word, so `field` must include the colon. The number after it is in kB: 204800
    // gives 200 MB.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

}  // namespace

double CScopeRun::PeakResidentMb() const {
    return StatusMb(m_scope.processId(), "VmHWM:");
}

double CScopeRun::ResidentMb() const {
    return StatusMb(m_scope.processId(), "VmRSS:");
}

bool CScopeRun::Call(const QString& method, const QJsonObject& params, QJsonObject* result,
                     std::string* error, int timeoutMs) {
    if (!m_remote.Connected()) {
        // The client finds the socket in the folder of the scope the programs run in.
        qputenv("VQ_IPC_SCOPE", m_ipcScope.toUtf8());
        const std::string socket = vq::remote::SocketFolderPath() + "/" +
                                   vq::remote::SocketName(static_cast<pid_t>(m_scope.processId()));
        QElapsedTimer connecting;
        connecting.start();
        // The oscilloscope may still be starting, so the connection is tried for up to 10 s.
        while (!m_remote.Connect(socket) && connecting.elapsed() < 10000) {
            QThread::msleep(50);
        }
        if (!m_remote.Connected()) {
            *error = "no remote interface (RunOptions::remote)";
            return false;
        }
    }
    QJsonObject answer;
    // Two kinds of failure: no answer at all, and an answer that carries an error. Either way
    // `result` stays as it was.
    if (!m_remote.Call(method, params, &answer, timeoutMs)) {
        *error = "no answer to " + method.toStdString();
        return false;
    }
    if (answer.contains("error")) {
        *error = method.toStdString() + ": " +
                 answer.value("error").toObject().value("message").toString().toStdString();
        return false;
    }
    *result = answer.value("result").toObject();
    return true;
}

bool CScopeRun::Calls(const QString& steps, std::string* error) {
    QJsonObject ignored;
    // RunCalls() needs an open connection; this call makes it, and reports the reason if it
    // cannot.
    if (!Call("status", {}, &ignored, error)) {
        return false;
    }
    return RunCalls(m_remote, steps, error);
}

bool CScopeRun::SetSampling(std::uint32_t first, std::uint32_t last, std::uint32_t filter,
                            std::uint32_t group) const {
    qputenv("VQ_IPC_SCOPE", m_ipcScope.toUtf8());
    bool ok = false;
    // The simulator may not be ready yet: up to 50 tries, 100 ms apart, so about 5 s.
    for (int i = 0; i < 50 && !ok; ++i) {
        ok = link::LinkOpen(0) == link::kLinkOk;
        if (!ok) {
            QThread::msleep(100);
        }
    }
    // `last` is included, and the first refusal ends the loop; channels before it have already
    // been handed over.
    for (std::uint32_t c = first; ok && c <= last; ++c) {
        ok = link::LinkSetChannelSampling(c, filter, group) == link::kLinkOk;
    }
    link::LinkClose(0);
    return ok;
}

bool RunCalls(vq::remote::CRemoteConnection& remote, const QString& steps, std::string* error) {
    // Steps are cut at ';' and their words at spaces, so no value can contain either. Empty steps
    // are skipped. The first failure ends the run, and what earlier steps changed stays changed.
    for (const QString& step : steps.split(';', Qt::SkipEmptyParts)) {
        const vq::remote::CtlArguments call =
            vq::remote::ParseCtlArguments(step.split(' ', Qt::SkipEmptyParts), QDir::currentPath());
        QJsonObject answer;
        // A step that does not parse is never sent.
        if (!call.ok || !remote.Call(call.method, call.params, &answer, 15000) ||
            answer.contains("error")) {
            *error = "remote call failed: " + step.toStdString();
            return false;
        }
    }
    return true;
}

QStringList RigSimArgs() {
    return {"--fast-channels", "128"};
}

QString OverviewProfile(const QString& more) {
    // `more` comes last, so bare keys such as "WindowSeconds=10" fall into [Overview].
    return "[Overview]\nVisible=true\nDocked=false\nGeometry=0 0 1600 1000\n" + more;
}

bool SetUpRig(const CScopeRun& run) {
    // The eight channels ainp9 to ainp16, with filter 1, into group 4. The simulator must be
    // running.
    return run.SetSampling(137, 144, 1, 4);
}

}  // namespace vq::bench
