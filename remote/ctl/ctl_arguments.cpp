/*
 * Turns the words after the program's name into one request: options first, then the method, then
 * its parameters. One index runs through both loops, so an option is recognised only before the
 * method. The first bad word ends the parse through Refuse, whose result keeps ok false and
 * carries the text to show. ReadValue settles the JSON type of a value before it enters params.
 */
#include "remote/ctl/ctl_arguments.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vq::remote {
namespace {

QJsonValue ReadValue(const QString& text) {
    // Wrapped in an array, so that scalars parse too.
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8(), &error);
    // More than one element means the text had a comma of its own: 1,2 parses as [1,2] and so
    // stays the string "1,2". Empty text gives an empty array and stays an empty string.
    if (error.error == QJsonParseError::NoError && doc.array().size() == 1) {
        return doc.array().first();
    }
    return text;
}

CtlArguments Refuse(const QString& why) {
    CtlArguments a;
    a.error = why;
    return a;
}

// Writes out only on success; toLong also fails on overflow and on trailing letters, as in 5s.
bool ReadNumber(const QString& text, long min, long* out) {
    bool ok = false;
    const long v = text.toLong(&ok);
    if (!ok || v < min) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

CtlArguments ParseCtlArguments(const QStringList& args, const QString& workingFolder) {
    CtlArguments a;
    QJsonArray names;
    int i = 0;
    for (; i < args.size() && (args[i].startsWith("--") || args[i] == "-h"); ++i) {
        const QString& option = args[i];
        if (option == "--help" || option == "-h") {
            a.ok = true;
            a.help = true;
            return a;
        }
        if (option == "--version") {
            a.ok = true;
            a.version = true;
            return a;
        }
        if ((option == "--pid" || option == "--timeout") && i + 1 < args.size()) {
            long v = 0;
            if (!ReadNumber(args[++i], 1, &v)) {
                return Refuse(option + " takes a positive whole number");
            }
            if (option == "--pid") {
                a.pid = v;
            } else {
                // Capped at a day, so that main's product in milliseconds, 86400000, still fits an
                // int.
                a.timeoutSeconds = static_cast<int>(std::min(v, 86400L));
            }
            continue;
        }
        return Refuse("unknown option " + option);
    }
    if (i >= args.size()) {
        return Refuse("no method given");
    }
    a.method = args[i++];
    for (; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Only the first = splits: a=b=c gives the name a and the value b=c.
        const qsizetype eq = arg.indexOf('=');
        if (eq < 0) {
            if (a.method != "get") {
                return Refuse("expected name=value, got " + arg);
            }
            names.append(arg);
            continue;
        }
        const QString name = arg.left(eq);
        if (name.isEmpty()) {
            return Refuse("expected name=value, got " + arg);
        }
        QJsonValue value = ReadValue(arg.mid(eq + 1));
        if (name == "path" && value.isString() && !value.toString().startsWith('/')) {
            value = QDir(workingFolder).absoluteFilePath(value.toString());
        }
        a.params.insert(name, value);
    }
    // Inserted last, so bare names replace a names= given on the same line.
    if (!names.isEmpty()) {
        a.params.insert("names", names);
    }
    a.ok = true;
    return a;
}

}  // namespace vq::remote
