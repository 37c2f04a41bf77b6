#pragma once
// JSON-RPC 2.0 over newline-delimited JSON: parsing one request line and forming the response
// lines. Plain code on Qt Core's JSON types, with no widgets, so that it is fuzzed on its own.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <string_view>

namespace vq::remote {

// The codes of the protocol and the program's own (-32000 and below).
enum ErrorCode : int {
    kParseError = -32700,      // not JSON (or not UTF-8)
    kInvalidRequest = -32600,  // JSON, but not a JSON-RPC 2.0 request object
    kMethodNotFound = -32601,
    kInvalidParams = -32602,  // wrong names, types or ranges of parameters
    kInternalError = -32603,
    kMessage = -32000,        // the oscilloscope said something a window would have shown
    kTimedOut = -32001,       // `wait` ran out of time
    kNotPossibleNow = -32002  // the control is not offered in the current state
};

struct CRequest {
    QString method;
    QJsonObject params;  // empty when the request had none
    QJsonValue id;       // string, number or null; undefined for a notification
    bool IsNotification() const { return id.isUndefined(); }
};

struct CParseResult {
    bool ok = false;
    CRequest request;
    // When !ok: the error to answer with, and the id it goes to (null when none could be read).
    int code = 0;
    QString message;
    QJsonValue id = QJsonValue::Null;
    // True for a notification that failed after its id was known to be absent: no answer.
    bool silent = false;
};

// One line without its newline (a trailing carriage return is allowed).
CParseResult ParseRequest(std::string_view line);

// True for a line that holds nothing but blanks; such lines are skipped without an answer.
bool IsBlankLine(std::string_view line);

// Response lines, newline included.
QByteArray ResultLine(const QJsonValue& id, const QJsonValue& result);
QByteArray ErrorLine(const QJsonValue& id, int code, const QString& message,
                     const QJsonValue& data = QJsonValue::Undefined);

}  // namespace vq::remote
