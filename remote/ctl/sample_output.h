#pragma once
// What `oscilloscope-ctl samples` writes on stdout: the traces' raw A/D values as little-endian
// int16 frames (one value per trace and sample, trace 1 first), or CSV in the traces' units.
#include <QJsonObject>
#include <QString>

#include <functional>
#include <string_view>

namespace vq::remote {

enum class SampleFormat { Csv, Raw };

// The `format=` of the command line ("csv" or "raw"); false for anything else.
bool ReadSampleFormat(const QString& text, SampleFormat* format);

// Writes the result of a `samples` call through `write` (false: stop, the output failed).
// False with `error` set when the result is malformed or the output failed.
bool WriteSamples(const QJsonObject& result, SampleFormat format,
                  const std::function<bool(std::string_view)>& write, QString* error);

}  // namespace vq::remote
