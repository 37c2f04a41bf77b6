/*
 * Checks one request line against JSON-RPC 2.0 and forms the response lines. ParseRequest stops at
 * the first fault and returns the code, text and id to answer with; on success an absent id stays
 * undefined, which marks a notification. Responses are compact JSON, which holds no raw newline,
 * so the one appended is the only one and keeps the stream in step.
 */
#include "remote/json_rpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace vq::remote {
namespace {

CParseResult Fail(int code, const QString& message, const QJsonValue& id = QJsonValue::Null) {
    CParseResult r;
    r.code = code;
    r.message = message;
    r.id = id;
    return r;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool IsBlankLine(std::string_view line) {
    for (const char c : line) {
        if (!IsBlank(c)) {
            return false;
        }
    }
    return true;
}

CParseResult ParseRequest(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    QJsonParseError error{};
    // fromRawData borrows the bytes instead of copying them, so the storage behind line must stay
    // unchanged while it is parsed.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        return Fail(kParseError, QStringLiteral("Parse error: %1").arg(error.errorString()));
    }
    if (doc.isArray()) {
        // One request per line keeps answers in order and waits simple; a batch is refused.
        return Fail(kInvalidRequest, QStringLiteral("Invalid Request: batches are not supported"));
    }
    if (!doc.isObject()) {
        return Fail(kInvalidRequest, QStringLiteral("Invalid Request: not an object"));
    }
    const QJsonObject object = doc.object();

    // The id first, so that later errors go back to it.
    QJsonValue id = object.value(QStringLiteral("id"));
    // An absent id is undefined and means a notification; an explicit null is an id like the
    // others and gets an answer.
    if (!id.isUndefined() && !id.isString() && !id.isDouble() && !id.isNull()) {
        return Fail(kInvalidRequest, QStringLiteral("Invalid Request: id must be a string, a "
                                                    "number or null"));
    }
    const QJsonValue answerId = id.isUndefined() ? QJsonValue(QJsonValue::Null) : id;

    // From here on errors carry answerId. silent stays false, so a line with a bad version or
    // method is answered with a null id even when it had none.
    if (object.value(QStringLiteral("jsonrpc")) != QJsonValue(QStringLiteral("2.0"))) {
        return Fail(kInvalidRequest, QStringLiteral("Invalid Request: jsonrpc must be \"2.0\""),
                    answerId);
    }
    const QJsonValue method = object.value(QStringLiteral("method"));
    if (!method.isString()) {
        return Fail(kInvalidRequest, QStringLiteral("Invalid Request: method must be a string"),
                    answerId);
    }
    const QJsonValue params = object.value(QStringLiteral("params"));
    if (!params.isUndefined() && !params.isObject()) {
        CParseResult r =
            Fail(kInvalidParams,
                 QStringLiteral("Invalid params: params must be an object of named parameters"),
                 answerId);
        // Version and method have passed by now, so without an id this is a real notification, and
        // its bad params must go unanswered.
        r.silent = id.isUndefined();
        return r;
    }

    CParseResult r;
    r.ok = true;
    r.request.method = method.toString();
    // Absent params become an empty object, so methods can look up names without a check.
    r.request.params = params.toObject();
    r.request.id = id;
    return r;
}

QByteArray ResultLine(const QJsonValue& id, const QJsonValue& result) {
    QJsonObject o;
    o.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    // Inserting an undefined value into a QJsonObject removes the key, so null takes its place and
    // the member is still sent.
    o.insert(QStringLiteral("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id);
    o.insert(QStringLiteral("result"),
             result.isUndefined() ? QJsonValue(QJsonValue::Null) : result);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray ErrorLine(const QJsonValue& id, int code, const QString& message,
                     const QJsonValue& data) {
    QJsonObject e;
    e.insert(QStringLiteral("code"), code);
    e.insert(QStringLiteral("message"), message);
    // data is optional in an error object, so it is left out rather than sent as null.
    if (!data.isUndefined()) {
        e.insert(QStringLiteral("data"), data);
    }
    QJsonObject o;
    o.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    o.insert(QStringLiteral("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id);
    o.insert(QStringLiteral("error"), e);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace vq::remote
