#pragma once
// The seam between the audio pipeline and a real output. The Qt Multimedia sink plays on the
// default device; tests substitute a sink that pulls from the device at a chosen rate.
// Everything here runs on the audio thread.
#include <QIODevice>

#include <functional>
#include <memory>

// Qt Multimedia's: only the sinks need its definition, so that the users of the monitor build
// without the module.
class QAudioFormat;

namespace vq::audio {

class CAudioSink {
  public:
    virtual ~CAudioSink() = default;
    // Chooses the format for a mono stream of `wantedRate` samples per second: that rate when
    // the output takes it, else the output's own. False when there is no output.
    virtual bool Open(int wantedRate, QAudioFormat* format) = 0;
    // Starts pulling from `source` (open for reading) with about `bufferMs` ms buffered.
    // False when the output refuses to start.
    virtual bool Start(QIODevice* source, int bufferMs) = 0;
    virtual void Stop() = 0;
    // A name for messages ("Built-in Audio", "test sink").
    virtual QString Name() const = 0;
};

// Creates a sink on the audio thread; may return null (no output at all).
using SinkFactory = std::function<std::unique_ptr<CAudioSink>()>;

// The Qt Multimedia output on the default device. Call it on the user-interface thread.
SinkFactory QtSinkFactory();

}  // namespace vq::audio
