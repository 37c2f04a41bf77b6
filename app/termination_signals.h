#pragma once
// Asked to end by a signal (SIGTERM, SIGINT, SIGHUP), the program ends as closing its window
// ends it: the channels get their sampling back, the remote interface's socket goes, the
// window's placement is kept. A second such signal while it closes ends it at once.
class QWidget;

namespace vq::app {

void CloseOnTerminationSignals(QWidget* window);

}  // namespace vq::app
