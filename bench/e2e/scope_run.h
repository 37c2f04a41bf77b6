#pragma once
// One end-to-end run for the benchmarks: the simulator and the oscilloscope as separate
// processes in a scope of their own, optionally each on a core of its own and the oscilloscope
// under an X server of its own; the oscilloscope's statistics, CPU time and peak resident size
// read from its log and /proc.
#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

namespace vq::bench {

struct RunOptions {
    double speed = 1;     // simulator speed; 0: as fast as it goes
    QString script;       // automation commands for the oscilloscope
    bool underX = false;  // an X server instead of the offscreen platform
    int simCore = -1;     // pinned there when >= 0
    int scopeCore = -1;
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
    // Reads the oscilloscope's log for `ms` milliseconds.
    void Pump(int ms);
    ScopeStats Stats() const;  // the latest statistics line
    double CpuSeconds() const;
    double PeakResidentMb() const;

  private:
    QProcess m_xserver;
    QProcess m_sim;
    QProcess m_scope;
    QByteArray m_log;
    bool m_started = false;
};

// Two cores this process may run on, as far apart in the list as possible (-1 when there is
// only one).
void PickCores(int* simCore, int* scopeCore);

// The packets a second of real time brings with the simulator's start-up channel map.
inline constexpr double kPacketsPerRealSecond = 43500.0;

}  // namespace vq::bench
