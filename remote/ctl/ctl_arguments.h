#pragma once
// The command line of oscilloscope-ctl: [--pid N] [--timeout S] METHOD [name=value ...],
// or --help, or --version.
// A value is read as JSON when it is JSON (numbers, true, false, null, "quoted", [..], {..})
// and as a string otherwise. For `get`, bare names ask for those settings.
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace vq::remote {

struct CtlArguments {
    bool ok = false;
    QString error;  // when !ok
    bool help = false;
    bool version = false;
    long pid = 0;
    int timeoutSeconds = 0;  // 0: long enough for the call (a wait's own time-out plus a margin)
    QString method;
    QJsonObject params;
};

// `workingFolder` makes a relative path= value absolute, as a shell user means it.
CtlArguments ParseCtlArguments(const QStringList& args, const QString& workingFolder);

}  // namespace vq::remote
