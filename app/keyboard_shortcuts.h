#pragma once
// Keys for the commands a user reaches for while watching: F5 Play, F6 Scroll, F7 (or Pause)
// Pause, F8 single shot on/off, Alt+Left / Alt+Right the previous / next sweep while paused,
// Ctrl+Q Exit. None of them is a key that the form's edits, sliders, lists or buttons use, so a
// focused control keeps every key it had; they work with the toolbar hidden too.
class CMainFrame;

namespace vq::app {

void InstallKeyboardShortcuts(CMainFrame* frame);

}  // namespace vq::app
