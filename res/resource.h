/*
 * Supplies the integer constants by which commands, resources, status bar panes and form controls
 * are told apart, plus the property name that ties a widget to its control ID. There is no logic
 * or state here. A number identifies an item only together with its kind, since values recur
 * across kinds: 101 is both the oscilloscope form and a status bar pane.
 */
#pragma once
// Resource and command identifiers of the oscilloscope: dialogs, menus, toolbar, form controls.

namespace vq::res {

// The widget property that carries a control's dialog ID.
inline constexpr const char* kControlIdProperty = "vqControlId";
// The standard OK button's ID.
inline constexpr int IDOK = 1;

// Resources.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_OSCILLOSCOPE_FORM = 101;
inline constexpr int IDR_MAINFRAME = 128;  // menu, accelerators, icon, title, toolbar
// This ID and the next are the two that LoadBitmap draws; with any other it returns a null pixmap,
// so a changed value must stay in step with that function.
inline constexpr int IDB_LEFT = 135;
inline constexpr int IDB_RIGHT = 136;

// Commands.
inline constexpr int ID_CMD_PAUSE = 32772;
inline constexpr int ID_CMD_PLAY = 32773;
inline constexpr int ID_CMD_SCROLL = 32774;
inline constexpr int ID_VIEW_AUDIO_MONITOR = 32775;
// Display options (View menu).
inline constexpr int ID_VIEW_PLOT_LABELS = 32790;
inline constexpr int ID_VIEW_THEME_HOST = 32791;
inline constexpr int ID_VIEW_THEME_COLOR_BLIND = 32792;
inline constexpr int ID_VIEW_FIT_DISPLAY = 32793;
inline constexpr int ID_VIEW_STAY_OPEN = 32794;
inline constexpr int ID_VIEW_CHANNEL_OVERVIEW = 32795;
// From here to AFX_IDW_PANE_FIRST the values are those of MFC's standard commands and windows, far
// above the program's own command numbers around 32772.
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int AFX_IDW_PANE_FIRST = 59648;

// Status bar panes.
inline constexpr int ID_SEPARATOR = 0;
// Equal to IDD_OSCILLOSCOPE_FORM, which is harmless only as long as pane IDs and dialog IDs are
// looked up separately.
inline constexpr int ID_INDICATOR_PLAY = 101;
inline constexpr int ID_INDICATOR_NUM = 59138;

// Controls of form 101.
inline constexpr int IDC_COMBO_CHANNEL1 = 1000;
// Where a control exists once per channel, the channel 2 ID is the channel 1 ID plus 1, as with
// 1000 and 1001 here or 1050 and 1051 for the settings buttons. Keep new pairs adjacent too.
inline constexpr int IDC_COMBO_CHANNEL2 = 1001;
inline constexpr int IDC_CHECK_CHANNEL1 = 1002;
inline constexpr int IDC_CHECK_CHANNEL2 = 1003;
inline constexpr int IDC_DISPLAY = 1004;
inline constexpr int IDC_SLIDER_SCALE1 = 1005;
inline constexpr int IDC_SLIDER_SCALE2 = 1006;
inline constexpr int IDC_EDIT_SCALE1 = 1007;
inline constexpr int IDC_EDIT_SCALE2 = 1008;
inline constexpr int IDC_SLIDER_TIMEBASE = 1009;
inline constexpr int IDC_EDIT_TIMEBASE = 1010;
inline constexpr int IDC_EDIT_MINFREQ = 1012;
inline constexpr int IDC_LABEL_SCALE_UNIT1 = 1014;
inline constexpr int IDC_LABEL_SCALE_UNIT2 = 1015;
inline constexpr int IDC_LABEL_TIMEBASE_UNIT = 1016;
inline constexpr int IDC_RADIO_TIME = 1017;
inline constexpr int IDC_RADIO_FREQ = 1018;
inline constexpr int IDC_LABEL_MINFREQ = 1019;
inline constexpr int IDC_SLIDER_POSITION1 = 1020;
inline constexpr int IDC_SLIDER_POSITION2 = 1021;
inline constexpr int IDC_BUTTON_LEFT = 1022;
inline constexpr int IDC_BUTTON_RIGHT = 1023;
inline constexpr int IDC_LABEL_TIMEBASE = 1024;
inline constexpr int IDC_LABEL_POSITION1 = 1027;
inline constexpr int IDC_LABEL_POSITION2 = 1028;
inline constexpr int IDC_RADIO_TRIGGER_OFF = 1029;
inline constexpr int IDC_RADIO_TRIGGER_AUTO = 1030;
inline constexpr int IDC_RADIO_TRIGGER_NORMAL = 1031;
inline constexpr int IDC_RADIO_SOURCE_CH1 = 1032;
inline constexpr int IDC_RADIO_SOURCE_CH2 = 1033;
inline constexpr int IDC_RADIO_SLOPE_RISE = 1034;
inline constexpr int IDC_EDIT_TRIGGER_LEVEL = 1035;
// Not adjacent to IDC_RADIO_SLOPE_RISE: the trigger level edit, 1035, lies between, so the two
// slope buttons cannot be treated as an ID range.
inline constexpr int IDC_RADIO_SLOPE_FALL = 1036;
inline constexpr int IDC_EDIT_CHANNEL_DELAY = 1037;
inline constexpr int IDC_LABEL_CHANNEL_DELAY = 1038;
inline constexpr int IDC_LABEL_TRIGGER_LEVEL_UNIT = 1039;
inline constexpr int IDC_EDIT_TRIGGER_DELAY = 1041;
inline constexpr int IDC_LABEL_TRIGGER_DELAY_UNIT = 1042;
inline constexpr int IDC_RADIO_SINGLESHOT_OFF = 1044;
inline constexpr int IDC_RADIO_SINGLESHOT_ON = 1045;
inline constexpr int IDC_COMBO_RANGE1 = 1046;
inline constexpr int IDC_COMBO_RANGE2 = 1047;
inline constexpr int IDC_CHECK_INVERT1 = 1048;
inline constexpr int IDC_CHECK_INVERT2 = 1049;
inline constexpr int IDC_BUTTON_SETTINGS1 = 1050;
inline constexpr int IDC_BUTTON_SETTINGS2 = 1051;
// Shared by controls that need no ID of their own, so it cannot be used to find a particular one.
inline constexpr int IDC_STATIC = -1;

}  // namespace vq::res
