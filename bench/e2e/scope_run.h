#pragma once
// One end-to-end run for the benchmarks: the simulator and the oscilloscope as separate
// processes in a scope of their own, optionally each on a core of its own and the oscilloscope
// under an X server of its own; the oscilloscope's statistics, CPU time and peak resident size
// read from its log and /proc.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>

#include "remote/client.h"

namespace vq::bench {

struct RunOptions {
    double speed = 1;     // simulator speed; 0: as fast as it goes
    QString script;       // automation commands for the oscilloscope
    bool underX = false;  // an X server instead of the offscreen platform
    int simCore = -1;     // pinned there when >= 0
    int scopeCore = -1;
    QStringList simArgs = {};  // further simulator options (a recording to replay)
    // Under X: the X server's screen ("WxHxD"), and a folder where it keeps its framebuffer
    // in a file that others map (empty: in its own memory).
    QString screen = "1280x1024x24";
    QString framebufferDir = {};
    // The remote interface switched on, in a settings folder of the run's own (Calls()).
    bool remote = false;
    // More of the oscilloscope's profile (Oscilloscope.conf lines, "[Section]" and
    // "Key=value"), in that settings folder: the channel overview open from the start.
    QString profile = {};
};

struct ScopeStats {
    double packets = 0;
    double overruns = 0;
    double history = 0;  // samples in trace 1's history
};

class CScopeRun {
  public:
    explicit CScopeRun(const RunOptions& options);
    ~CScopeRun();
    CScopeRun(const CScopeRun&) = delete;
    CScopeRun& operator=(const CScopeRun&) = delete;

    bool Started() const { return m_started; }
    // The scope of the shared-memory names (VQ_IPC_SCOPE) of this run's processes.
    const QString& IpcScope() const { return m_ipcScope; }
    // Reads the oscilloscope's log for `ms` milliseconds.
    void Pump(int ms);
    // Reads what the log holds now, without waiting.
    void Drain();
    ScopeStats Stats() const;  // the latest statistics line
    double CpuSeconds() const;
    double PeakResidentMb() const;
    double ResidentMb() const;  // now

    // The oscilloscope's remote interface (RunOptions::remote), connected on first use: one
    // call, its result in `result`; false (the reason in `error`) when it failed.
    bool Call(const QString& method, const QJsonObject& params, QJsonObject* result,
              std::string* error, int timeoutMs = 15000);
    // Calls as oscilloscope-ctl takes them, separated by ';' ("set trace2.enabled=true;scroll").
    bool Calls(const QString& steps, std::string* error);
    // Moves channels first..last into `group` with `filter` through the transmit queue, as
    // another program would; false when the simulator could not be reached.
    bool SetSampling(std::uint32_t first, std::uint32_t last, std::uint32_t filter,
                     std::uint32_t group) const;

  private:
    std::unique_ptr<QTemporaryDir> m_settings;
    vq::remote::CRemoteConnection m_remote;
    QProcess m_xserver;
    QProcess m_sim;
    QProcess m_scope;
    QByteArray m_log;
    QString m_ipcScope;
    bool m_started = false;
};

// CPU time (user and system) a running process has taken, from /proc; 0 when it is gone.
double ProcessCpuSeconds(qint64 pid);

// This build's reference window: a bare Qt window repainting a 600 x 500 image at 60 Hz.
QString BareWindowProgram();

// Two cores this process may run on, as far apart in the list as possible (-1 when there is
// only one).
void PickCores(int* simCore, int* scopeCore);

// Runs `steps` (as for CScopeRun::Calls) on a connection; false with the failing one in `error`.
bool RunCalls(vq::remote::CRemoteConnection& remote, const QString& steps, std::string* error);

// The packets a second of real time brings with the simulator's start-up channel map.
inline constexpr double kPacketsPerRealSecond = 43500.0;

// The simulator as a many-channel rig: 128 electrode channels and ainp1 at 30 kS/s, the other
// analog inputs at their groups' rates, ainp9..16 (not sampled at start-up) moved into group 4,
// so that all 16 stream (RigSimArgs(), then SetUpRig()). Group 4 then brings what its
// electrode channels brought before: the same packets a second as the start-up map.
QStringList RigSimArgs();
bool SetUpRig(const CScopeRun& run);
inline constexpr double kRigPacketsPerRealSecond = kPacketsPerRealSecond;

// The profile (RunOptions::profile) that opens the channel overview at start-up as a window of
// 1600 x 1000 at the screen's top left, with `more` of its settings ("WindowSeconds=10").
QString OverviewProfile(const QString& more = {});

}  // namespace vq::bench
