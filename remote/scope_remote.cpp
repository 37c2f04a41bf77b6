/*
 * Reads the user's switch for the remote interface and, when it is on, opens the server's socket
 * and gives the server the oscilloscope's methods.
 */
#include "remote/scope_remote.h"

#include <QSettings>
#include <QWidget>

#include <cstdio>
#include <string>

#include "remote/scope_methods.h"
#include "remote/server.h"

namespace vq::remote {

bool RemoteEnabled() {
    QSettings profile(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Oscilloscope");
    // Without this, a system-wide settings file could switch the interface on for a user whose own
    // file lacks the key.
    profile.setFallbacksEnabled(false);
    return profile.value(kRemoteEnabledKey, false).toBool();
}

void StartRemoteIfEnabled(QWidget* owner, COscilloscopeView* view, app::CMeasureTools* tools) {
    if (owner == nullptr || view == nullptr || !RemoteEnabled()) {
        return;
    }
    auto* server = new CRemoteServer({}, owner);
    std::string error;
    if (!server->Listen(&error)) {
        std::fprintf(stderr, "remote interface not started: %s\n", error.c_str());
        delete server;
        return;
    }
    AddScopeMethods(*server, *view, tools);
    std::fprintf(stderr, "remote interface: %s\n", server->SocketPath().c_str());
}

}  // namespace vq::remote
