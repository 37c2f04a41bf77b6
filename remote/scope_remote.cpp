/*
 * Reads the user's setting and, when it is on, opens the socket first and fills the method table
 * only once listening has succeeded.
 */
#include "remote/scope_remote.h"

#include <QWidget>

#include <cstdio>
#include <string>

#include "profile/sections.h"
#include "remote/sample_methods.h"
#include "remote/scope_methods.h"
#include "remote/server.h"

namespace vq::remote {

bool RemoteEnabled() {
    return profile::CProfile(profile::ProfileName::Oscilloscope).Get(profile::kRemoteEnabled);
}

void StartRemoteIfEnabled(QWidget* owner, COscilloscopeView* view,
                          const MeasureServices& services) {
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
    // Requests run from a timer of the event loop, so none is looked up before both calls here
    // have added their methods.
    AddScopeMethods(*server, *view, services);
    AddSampleMethods(*server, *view, services);
    server->StopWhenClosed(owner);
    std::fprintf(stderr, "remote interface: %s\n", server->SocketPath().c_str());
}

}  // namespace vq::remote
