/*
 * Checks a call's parameters and runs actions under a CMessageCapture, turning captured boxes into
 * the call's failure. The bool results differ in sense: RefuseUnknownParams returns true when the
 * call has failed, while ReadPath and RunQuietly return false. In either case the caller must
 * return without answering again.
 */
#include "remote/method_support.h"

#include <QChar>
#include <QJsonValue>

#include <memory>
#include <optional>
#include <utility>

#include "remote/message_capture.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {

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
    // Held by pointer because the capture can be neither copied nor moved into the lambda; the
    // optional lets it end at a chosen moment, however long the lambda lives.
    auto capture = std::make_shared<std::optional<CMessageCapture>>(std::in_place);
    action();
    view.AfterChannelChange(
        [capture, call, data = std::move(data), then = std::move(then)]() mutable {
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
    // An absent optional path leaves *path untouched, so the caller should pass in an empty string
    // to recognise it.
    if (value.isUndefined() && !required) {
        return true;
    }
    // A NUL inside would end the name early wherever it is handled as a C string.
    if (!value.isString() || !value.toString().startsWith('/') ||
        value.toString().contains(QChar(0))) {
        call->Fail(kInvalidParams, QStringLiteral("path must be an absolute file path"));
        return false;
    }
    *path = value.toString();
    return true;
}

}  // namespace vq::remote
