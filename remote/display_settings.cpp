/*
 * Offers three display options as settings that are read from the view and changed by running menu
 * commands. Nothing is cached: each get asks the view's options afresh, and each set compares the
 * wanted state with the present one first.
 */
#include "remote/display_settings.h"

#include "remote/method_support.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {

namespace {

using vq::display::ColorTheme;

// shown is a plain function pointer, so the lambdas passed for it must capture nothing. It is
// copied into both closures, which live on in the list.
Setting Toggle(const char* name, int id, bool (*shown)(const COscilloscopeView&)) {
    Setting s{name, Setting::Type::Bool, 0, 0, {}, nullptr, nullptr};
    s.get = [shown](const COscilloscopeView& v) -> QJsonValue { return shown(v); };
    s.set = [shown, id](COscilloscopeView& v,
                        const QJsonValue& value) -> std::optional<SettingError> {
        // One command id serves both directions, so running it for a value already in force would
        // switch the option away from it.
        if (value.toBool() != shown(v)) {
            RunMenuCommand(v, id);
        }
        return std::nullopt;
    };
    return s;
}

}  // namespace

void AppendDisplaySettings(std::vector<Setting>& list) {
    list.push_back(
        Toggle("display.labels", vq::res::ID_VIEW_PLOT_LABELS,
               [](const COscilloscopeView& v) { return v.Options().PlotLabelsShown(); }));
    Setting colours{"display.colours",
                    Setting::Type::Choice,
                    0,
                    0,
                    {"host", "colour_blind_safe"},
                    nullptr,
                    nullptr};
    colours.get = [](const COscilloscopeView& v) -> QJsonValue {
        return v.Options().Theme() == ColorTheme::ColorBlindSafe ? "colour_blind_safe" : "host";
    };
    colours.set = [](COscilloscopeView& v, const QJsonValue& value) -> std::optional<SettingError> {
        // Any text but colour_blind_safe counts as host here; case is ignored.
        const bool blind = value.toString().compare("colour_blind_safe", Qt::CaseInsensitive) == 0;
        if (blind != (v.Options().Theme() == ColorTheme::ColorBlindSafe)) {
            // Unlike the toggles, each theme has a command of its own.
            RunMenuCommand(
                v, blind ? vq::res::ID_VIEW_THEME_COLOR_BLIND : vq::res::ID_VIEW_THEME_HOST);
        }
        return std::nullopt;
    };
    list.push_back(std::move(colours));
    list.push_back(Toggle("display.fit", vq::res::ID_VIEW_FIT_DISPLAY,
                          [](const COscilloscopeView& v) { return v.Options().FitDisplay(); }));
}

}  // namespace vq::remote
