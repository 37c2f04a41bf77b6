#pragma once
// Unattended runs for end-to-end tests and benchmarks, switched on by environment variables
// that users never set:
//   VQ_AUTOMATION=1           message boxes are answered at once and logged to stderr
//                             ("message: <caption>: <text>"), with VQ_AUTOMATION_ANSWER
//                             ("retry", "cancel" or "ok"; default ok/cancel) as the answer;
//   VQ_SNAPSHOT_DISPLAY=path  the display's picture is written there twice a second (PNG);
//   VQ_SNAPSHOT_WINDOW=path   the whole main window likewise;
//   VQ_SNAPSHOT_SCREEN=path   every visible window (main and tool windows) as placed on the
//                             screen, likewise (the docs' screenshots);
//   VQ_AUTOMATION_STATS=1     a line "stats: packets=N overruns=N history=N" every second;
//   VQ_AUTOMATION_SCRIPT=... timed commands, e.g. "2000:scroll;4000:pause;5000:audio", that
//                             the main frame runs as if the user had chosen them.
#include <functional>

class QWidget;
class CMainFrame;

namespace vq::app {

bool AutomationEnabled();
// Replaces the message-box handler when automation is on.
void InstallAutomationHandlers();
// Starts the snapshot timer and the command script for the frame (no-op unless asked for).
void StartAutomation(CMainFrame* frame);

}  // namespace vq::app
