#pragma once
// What every method of the oscilloscope does with its call: checking the parameter names and
// paths, and running the handler a user's input reaches with its message boxes captured.
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "remote/call.h"

class COscilloscopeView;

namespace vq::remote {

// Runs `action` with message boxes captured; true when nothing was said. Otherwise the call
// has failed with the first message as its text and all of them in its data.
bool RunQuietly(const CallPtr& call, const std::function<void()>& action, QJsonObject data = {});

// The same for an action that may begin a channel change: boxes are captured until the change
// is done (its reports included), then `then` runs if nothing was said.
void RunQuietlyThen(COscilloscopeView& view, const CallPtr& call,
                    const std::function<void()>& action, QJsonObject data,
                    std::function<void()> then);

// Fails the call (true) when it has a parameter not in `known`.
bool RefuseUnknownParams(const CallPtr& call, const QStringList& known);

// The parameter "path": an absolute file path. False (the call has failed) when it is missing
// though `required`, or not such a path.
bool ReadPath(const CallPtr& call, bool required, QString* path);

}  // namespace vq::remote
