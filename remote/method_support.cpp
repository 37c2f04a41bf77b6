/*
 * Gives remote methods their common steps: waiting until the view can take a call, checking
 * parameters, and running an action with its message boxes collected. A check that finds a fault
 * fails the call itself, so the caller only has to return and must not reply again. CParamReader
 * keeps one failure flag across its reads, which lets a method read all its parameters and test
 * Failed() once before changing anything. A channel change ends later than the code that began it,
 * so OnLiveView and RunQuietlyThen hand their remaining work to WhenIdle.
 */
#include "remote/method_support.h"

#include <QAction>
#include <QChar>
#include <QJsonValue>

#include <cmath>

#include <memory>
#include <optional>
#include <utility>

#include "platform/safe_path.h"
#include "remote/message_capture.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {

// The handler holds a QPointer, which turns null when the view is destroyed, so a call arriving
// after that is refused instead of reaching a dead object.
MethodHandler OnLiveView(const QPointer<COscilloscopeView>& view, ViewBody body) {
    return [view, body = std::move(body)](const CallPtr& call) {
        if (view == nullptr) {
            call->Fail(kNotPossibleNow, QStringLiteral("the oscilloscope is closing"));
            return;
        }
        if (view->ChannelChange().Pending()) {
            // The pointer is tested again when the wait ends, since the view may have gone in
            // between. The body and the call are copied because this handler has returned by then.
            view->ChannelChange().WhenIdle([view, body, call] {
                if (view != nullptr) {
                    body(*view, call);
                }
            });
            return;
        }
        body(*view, call);
    };
}

// The capture lasts only as long as this function, so boxes raised by work that the action leaves
// for later are not collected here.
bool RunQuietly(const CallPtr& call, const std::function<void()>& action, QJsonObject data) {
    CMessageCapture capture;
    action();
    if (capture.Empty()) {
        return true;
    }
    data.insert(QStringLiteral("messages"), capture.ToJson());
    call->Fail(kMessage, capture.FirstText(), data);
    return false;
}

void RunQuietlyThen(COscilloscopeView& view, const CallPtr& call,
                    const std::function<void()>& action, QJsonObject data,
                    std::function<void()> then) {
    // The capture can't be copied and has to end before the closure is destroyed, hence an
    // optional behind a shared pointer. It is built before the action runs so that the first box
    // is caught.
    auto capture = std::make_shared<std::optional<CMessageCapture>>(std::in_place);
    action();
    view.ChannelChange().WhenIdle(
        [capture, call, data = std::move(data), then = std::move(then)]() mutable {
            // Read before the reset below, which leaves the optional empty.
            const bool quiet = (*capture)->Empty();
            if (!quiet) {
                data.insert(QStringLiteral("messages"), (*capture)->ToJson());
                call->Fail(kMessage, (*capture)->FirstText(), data);
            }
            capture->reset();  // the handler before it is back before anything else is captured
            if (quiet) {
                then();
            }
        });
}

bool RefuseUnknownParams(const CallPtr& call, const QStringList& known) {
    for (auto it = call->Params().begin(); it != call->Params().end(); ++it) {
        if (!known.contains(it.key())) {
            call->Fail(kInvalidParams, QStringLiteral("unknown parameter: %1").arg(it.key()));
            return true;
        }
    }
    return false;
}

bool ReadPath(const CallPtr& call, bool required, QString* path) {
    const QJsonValue value = call->Params().value("path");
    // An absent optional path is a success that leaves *path as it was, so the caller's own
    // default stands. A JSON null is not undefined and is refused below.
    if (value.isUndefined() && !required) {
        return true;
    }
    // A NUL character is refused because file calls taking C strings would stop at it and use a
    // shorter name than the script gave.
    if (!value.isString() || !platform::IsAbsoluteFilePath(value.toString().toStdString()) ||
        value.toString().contains(QChar(0))) {
        call->Fail(kInvalidParams, QStringLiteral("path must be an absolute file path"));
        return false;
    }
    *path = value.toString();
    return true;
}

}  // namespace vq::remote

namespace vq::remote {

void RunMenuCommand(COscilloscopeView& view, int id) {
    // The first match ends the search, so a command that toggles is triggered once even if several
    // actions carry its id.
    for (QAction* action : view.window()->findChildren<QAction*>()) {
        if (action->property("vqCommandId").toInt() == id && !action->isSeparator()) {
            action->trigger();
            return;
        }
    }
    view.OnCmdMsg(id);
}

}  // namespace vq::remote

namespace vq::remote {

QJsonValue CParamReader::Value(const QString& name) const {
    // After a failure each parameter looks absent, so later reads return early and the call is not
    // failed twice.
    return m_failed ? QJsonValue(QJsonValue::Undefined) : m_call->Params().value(name);
}

void CParamReader::Fail(const QString& name, const QString& message) {
    m_failed = true;
    m_call->Fail(kInvalidParams, message, QJsonObject{{"setting", name}});
}

std::optional<bool> CParamReader::Bool(const QString& name) {
    const QJsonValue v = Value(name);
    if (v.isUndefined()) {
        return std::nullopt;
    }
    if (!v.isBool()) {
        Fail(name, name + QStringLiteral(" takes true or false"));
        return std::nullopt;
    }
    return v.toBool();
}

std::optional<int> CParamReader::Choice(const QString& name, const QStringList& choices) {
    const QJsonValue v = Value(name);
    if (v.isUndefined()) {
        return std::nullopt;
    }
    // A value that is not a string skips the loop and ends in the same refusal as an unknown name.
    for (int i = 0; v.isString() && i < choices.size(); ++i) {
        if (choices[i].compare(v.toString(), Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    Fail(name, QStringLiteral("%1 takes one of: %2").arg(name, choices.join(", ")));
    return std::nullopt;
}

std::optional<qint64> CParamReader::Int(const QString& name, qint64 min, qint64 max) {
    const QJsonValue v = Value(name);
    if (v.isUndefined()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d || d < static_cast<double>(min) ||
        d > static_cast<double>(max)) {
        Fail(name,
             QStringLiteral("%1 takes a whole number from %2 to %3").arg(name).arg(min).arg(max));
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

std::optional<double> CParamReader::Number(const QString& name, double min, double max) {
    const QJsonValue v = Value(name);
    if (v.isUndefined()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || d < min || d > max) {
        Fail(name, QStringLiteral("%1 takes a number from %2 to %3").arg(name).arg(min).arg(max));
        return std::nullopt;
    }
    return d;
}

}  // namespace vq::remote
