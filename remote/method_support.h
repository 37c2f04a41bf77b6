#pragma once
// What every method of the oscilloscope does with its call: checking the parameter names and
// paths, and running the handler a user's input reaches with its message boxes captured.
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "remote/call.h"

class COscilloscopeView;

namespace vq::remote {

// A method on the view: refused once the view has gone (the program is closing), and taken,
// like a click, once a channel change under way is done.
using ViewBody = std::function<void(COscilloscopeView&, const CallPtr&)>;
MethodHandler OnLiveView(const QPointer<COscilloscopeView>& view, ViewBody body);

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

// Reads a method's optional parameters, each checked against its type and range; the first
// that is wrong fails the call (-32602 naming it in data.setting) and every later read gives
// none. So all of them are checked before anything is applied.
class CParamReader {
  public:
    explicit CParamReader(CallPtr call) : m_call(std::move(call)) {}
    bool Failed() const { return m_failed; }
    std::optional<bool> Bool(const QString& name);
    // The index of the name given among `choices` (case-insensitive).
    std::optional<int> Choice(const QString& name, const QStringList& choices);
    std::optional<qint64> Int(const QString& name, qint64 min, qint64 max);
    std::optional<double> Number(const QString& name, double min, double max);

  private:
    QJsonValue Value(const QString& name) const;
    void Fail(const QString& name, const QString& message);

    CallPtr m_call;
    bool m_failed = false;
};

// Menu command `id` as a user chooses it: through the window's action when there is one, so
// that its check mark and the profile follow; a view standing alone takes the command itself.
void RunMenuCommand(COscilloscopeView& view, int id);

// The parameter "path": an absolute file path. False (the call has failed) when it is missing
// though `required`, or not such a path.
bool ReadPath(const CallPtr& call, bool required, QString* path);

}  // namespace vq::remote
