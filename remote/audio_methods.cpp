/*
 * Answers the "audio" method by working the window's own menu command and panel, found by
 * searching the view's top-level window. A call is checked completely before anything changes;
 * then the monitor is started if asked, the panel's controls are set, and the monitor is stopped
 * if asked. The reply is read back from the window afterwards, so it shows what took effect and
 * not what was requested. A call without parameters just reports the state.
 */
#include "remote/audio_methods.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>

#include "audio/audio_panel.h"
#include "audio/audio_settings.h"
#include "profile/profile.h"
#include "remote/method_support.h"
#include "remote/server.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {
namespace {

// The command is recognised by its identifier property, not its text. Null when the window has no
// such command, which Running treats as off.
QAction* MonitorCommand(const COscilloscopeView& view) {
    for (QAction* a : view.window()->findChildren<QAction*>()) {
        if (a->property("vqCommandId").toInt() == res::ID_VIEW_AUDIO_MONITOR) {
            return a;
        }
    }
    return nullptr;
}

audio::CAudioPanel* Panel(const COscilloscopeView& view) {
    return view.window()->findChild<audio::CAudioPanel*>("audioPanel");
}

bool Running(const COscilloscopeView& view) {
    const QAction* command = MonitorCommand(view);
    return command != nullptr && command->isChecked();
}

// What the status bar's message pane says.
QString StatusText(const COscilloscopeView& view) {
    for (const QLabel* pane : view.window()->findChildren<QLabel*>()) {
        // A label without the property would convert to 0, so validity is tested first to keep it
        // from matching an identifier of 0.
        if (pane->property("vqPaneId").isValid() &&
            pane->property("vqPaneId").toInt() == res::ID_SEPARATOR) {
            return pane->text();
        }
    }
    return {};
}

QJsonObject State(const COscilloscopeView& view) {
    const bool running = Running(view);
    const audio::CAudioPanel* panel = Panel(view);
    // Before the first start the panel does not exist yet: it will show what the profile holds.
    const audio::AudioSettings s =
        panel != nullptr ? panel->Settings()
                         : audio::LoadAudioSettings(
                               profile::CProfile(profile::ProfileName::Oscilloscope).Settings());
    // Traces count from 0 in the settings and from 1 on the interface, so a stored 0 is reported
    // as 1.
    QJsonObject r{{"enabled", running},
                  {"trace", s.trace + 1},
                  {"volume_db", s.volumeDb},
                  {"muted", s.muted}};
    r.insert("output", running && panel != nullptr ? QJsonValue(panel->Status())
                                                   : QJsonValue(QJsonValue::Null));
    return r;
}

void MethodAudio(COscilloscopeView& view, const CallPtr& call) {
    if (RefuseUnknownParams(call, {"enabled", "trace", "volume_db", "muted"})) {
        return;
    }
    CParamReader in(call);
    const std::optional<bool> enabled = in.Bool("enabled");
    const std::optional<qint64> trace = in.Int("trace", 1, 2);
    const std::optional<qint64> volume =
        in.Int("volume_db", audio::AudioSettings::kMinVolumeDb, audio::AudioSettings::kMaxVolumeDb);
    const std::optional<bool> muted = in.Bool("muted");
    if (in.Failed()) {
        return;
    }
    if (MonitorCommand(view) == nullptr) {
        call->Fail(kNotPossibleNow, QStringLiteral("there is no audio monitor in this window"));
        return;
    }
    // This tests whether each value was given, not what it is: "muted": false is a panel setting
    // too.
    const bool panelSettings = trace || volume || muted;
    // An absent "enabled" also differs from true. With the monitor off, a call with only "trace":
    // 2 is refused, while "enabled": true with "trace": 2 goes on to start it.
    if (panelSettings && !Running(view) && enabled != true) {
        call->Fail(kNotPossibleNow,
                   QStringLiteral("the audio monitor is off: its panel takes no input (switch it "
                                  "on with \"enabled\": true)"),
                   QJsonObject{{"setting", trace    ? "trace"
                                           : volume ? "volume_db"
                                                    : "muted"}});
        return;
    }
    // The same command switches on and off, so it runs only when the state has to change;
    // otherwise a repeated "enabled": true would stop the monitor.
    if (enabled == true && !Running(view)) {
        if (!RunQuietly(call, [&] { RunMenuCommand(view, res::ID_VIEW_AUDIO_MONITOR); })) {
            return;
        }
        if (!Running(view)) {
            // Said on the status bar only (a box says there is no device the first time).
            const QString said = StatusText(view);
            call->Fail(kMessage,
                       said.isEmpty() ? QStringLiteral("The audio monitor did not start.") : said);
            return;
        }
    }
    // Looked up only now, because the first start may just have created the panel.
    if (audio::CAudioPanel* panel = Panel(view); panelSettings && panel != nullptr) {
        // The panel's controls, as a user works them: each change reaches the output and the
        // profile through the panel.
        if (trace) {
            // Trace 2 on the interface is button 1 here.
            panel->TraceButton(static_cast<int>(*trace) - 1)->click();
        }
        if (volume) {
            panel->VolumeSlider()->setValue(static_cast<int>(*volume));
        }
        if (muted) {
            panel->MuteBox()->setChecked(*muted);
        }
    }
    // Stopping comes last, so a call with "enabled": false and a volume still sets the volume
    // while the panel takes input.
    if (enabled == false && Running(view)) {
        if (!RunQuietly(call, [&] { RunMenuCommand(view, res::ID_VIEW_AUDIO_MONITOR); })) {
            return;
        }
    }
    call->Reply(State(view));
}

}  // namespace

void AddAudioMethods(CRemoteServer& server, COscilloscopeView& view) {
    server.AddMethod("audio", OnLiveView(QPointer<COscilloscopeView>(&view), MethodAudio));
}

}  // namespace vq::remote
