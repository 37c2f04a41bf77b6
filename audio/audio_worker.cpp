// Opening and closing the output pipeline on the audio thread.
#include "audio/audio_worker.h"

namespace vq::audio {

CAudioWorker::CAudioWorker(SinkFactory factory, CStreamFeed& feed, int inputRate, int bufferMs)
    : m_factory(std::move(factory)), m_feed(feed), m_inputRate(inputRate), m_bufferMs(bufferMs) {}

CAudioWorker::~CAudioWorker() {
    Close();
}

// The sink's format comes first because the resampler needs the output's rate, and Start comes
// last because the sink may read from the device at once. Each failure closes whatever was built
// so far.
int CAudioWorker::Open() {
    m_sink = m_factory ? m_factory() : nullptr;
    QAudioFormat format;
    if (m_sink == nullptr || !m_sink->Open(m_inputRate, &format) || format.sampleRate() <= 0 ||
        format.bytesPerFrame() <= 0) {
        Close();
        return 0;
    }
    m_feed.Reset();
    m_resampler = std::make_unique<CResampler>(m_feed, m_inputRate, format.sampleRate());
    m_device = std::make_unique<CPullDevice>(*m_resampler, format);
    if (!m_resampler->Ok() || !m_device->open(QIODevice::ReadOnly)) {
        Close();
        return 0;
    }
    if (!m_sink->Start(m_device.get(), m_bufferMs)) {
        Close();
        return kOutputRefused;  // there is an output, but it would not play
    }
    return format.sampleRate();
}

QString CAudioWorker::DeviceName() const {
    return m_sink != nullptr ? m_sink->Name() : QString();
}

// Takes the pipeline down from the output inwards: the sink reads from the device, which holds a
// reference to the resampler. A repeated call finds null pointers and does nothing.
void CAudioWorker::Close() {
    if (m_sink != nullptr) {
        m_sink->Stop();
    }
    m_sink.reset();
    m_device.reset();
    m_resampler.reset();
}

CAudioThread::CAudioThread(SinkFactory factory, CStreamFeed& feed, int inputRate, int bufferMs)
    : m_factory(std::move(factory)), m_feed(feed), m_inputRate(inputRate), m_bufferMs(bufferMs) {
    setObjectName("audio");
}

CAudioThread::~CAudioThread() {
    if (isRunning()) {
        StopAndJoin();
    }
}

int CAudioThread::StartAndOpen(std::string* deviceName) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_opened = false;
        m_ended = false;
    }
    start(QThread::TimeCriticalPriority);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_opened; });
    const int rate = m_rate;
    *deviceName = m_deviceName;
    // StopAndJoin locks m_mutex again, and run() needs it to set m_ended; holding it here would
    // deadlock.
    lock.unlock();
    if (rate <= 0) {
        StopAndJoin();
    }
    return rate;
}

// Call this only after start(): m_ended is set at the end of run(), so without a run the wait
// would not return.
void CAudioThread::StopAndJoin() {
    // quit() before the loop runs is kept: exec() then returns at once.
    quit();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ended; });
    }
    wait();
}

// The worker lives on this stack, so the whole pipeline is created and destroyed on the audio
// thread. Rate and name are stored before m_opened is set, under the same lock StartAndOpen reads
// them with.
void CAudioThread::run() {
    CAudioWorker worker(m_factory, m_feed, m_inputRate, m_bufferMs);
    const int rate = worker.Open();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_rate = rate;
        m_deviceName = worker.DeviceName().toStdString();
        m_opened = true;
    }
    m_changed.notify_all();
    if (rate > 0) {
        exec();
    }
    // Closed by hand, since the worker's destructor runs only after m_ended has been announced.
    worker.Close();
    // Notified under the lock: the waiter may destroy this object as soon as it wakes.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

}  // namespace vq::audio
