// The window's desktop operations ("plugin:window|…", "plugin:webview|…"): its title and theme,
// and what the pages may read of it. Each may name its window by `label`; there is one, "main".
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "core/text.hpp"
#include "platform/shell.hpp"

namespace {

// The same label is checked in window_of and reported by the two commands that list windows and
// webviews, so a page can send back what it was told.
constexpr std::string_view window_label = "main";

// Finds the shell a command should act on. A missing label means the one window; a different one
// fails before the shell is looked at. The pointer is borrowed from the state, which keeps owning
// the shell.
Result<Shell*> window_of(AppState& state, const Args& args) {
    std::optional<std::string> label = TRY(args.optional_text("label"));
    if (label && *label != window_label)
        return fail("there is no window " + quoted_literal(*label));
    // The program can run without a window, and then these commands end with an error here, so
    // callers need no null check of their own.
    if (!state.shell)
        return fail(std::string(no_window_here));
    return state.shell.get();
}

Json point_json(ScreenPoint point) { return {{"x", point.x}, {"y", point.y}}; }
Json size_json(ScreenSize size) { return {{"width", size.width}, {"height", size.height}}; }

Json monitor_json(const Monitor& monitor) {
    // A monitor without a name is reported with null, not with an empty text.
    return {{"name", monitor.name.empty() ? Json(nullptr) : Json(monitor.name)},
            {"position", point_json(monitor.position)},
            {"size", size_json(monitor.size)},
            {"scaleFactor", monitor.scale}};
}

// The index is optional and is tested before it is used; one past the end also gives null. With
// two monitors, indexes 0 and 1 give a monitor, and 2 gives null.
Json monitor_at(const WindowFacts& facts, std::optional<size_t> index) {
    if (!index || *index >= facts.monitors.size())
        return nullptr;
    return monitor_json(facts.monitors[*index]);
}

// One reading of the window's facts, passed through `pick`.
template <typename Pick>
Result<Json> query(AppState& state, const Json& json, std::string_view name, Pick pick) {
    // The label is checked first, then the facts are read, and either failure ends the command
    // before `pick` runs. Every query takes a new reading, so two commands in a row may describe
    // different moments.
    Args args(name, json);
    Shell* shell = TRY(window_of(state, args));
    WindowFacts facts = TRY(shell->window_facts());
    // The facts live only in this call, so `pick` has to return a value of its own and no
    // reference into them.
    return pick(facts);
}

// Makes a whole handler from one expression over `facts`. The lambda's fixed return type lets
// plain booleans, numbers and texts turn into JSON. A comma in the expression has to stand inside
// parentheses, as in the monitor_at calls, or the preprocessor takes it for a further macro
// argument.
#define TB_WINDOW_QUERY(function, name, expression)                                                          \
    Result<Json> function(AppState& state, const Json& json) {                                               \
        return query(state, json, name, [](const WindowFacts& facts) -> Json { return expression; });        \
    }

// Each line defines one handler, which also needs its row in the table below. The two webview
// lines at the end answer with the inner position and size of the window, the same values as
// inner_position and inner_size.
TB_WINDOW_QUERY(window_title, "plugin:window|title", facts.title)
TB_WINDOW_QUERY(window_theme, "plugin:window|theme", facts.theme ? Json(*facts.theme) : Json(nullptr))
TB_WINDOW_QUERY(window_scale_factor, "plugin:window|scale_factor", facts.scale)
TB_WINDOW_QUERY(window_inner_position, "plugin:window|inner_position", point_json(facts.inner_position))
TB_WINDOW_QUERY(window_outer_position, "plugin:window|outer_position", point_json(facts.outer_position))
TB_WINDOW_QUERY(window_inner_size, "plugin:window|inner_size", size_json(facts.inner_size))
TB_WINDOW_QUERY(window_outer_size, "plugin:window|outer_size", size_json(facts.outer_size))
TB_WINDOW_QUERY(window_current_monitor, "plugin:window|current_monitor",
                monitor_at(facts, facts.current_monitor))
TB_WINDOW_QUERY(window_primary_monitor, "plugin:window|primary_monitor",
                monitor_at(facts, facts.primary_monitor))
TB_WINDOW_QUERY(window_cursor_position, "plugin:window|cursor_position", point_json(facts.cursor))
TB_WINDOW_QUERY(window_is_fullscreen, "plugin:window|is_fullscreen", facts.fullscreen)
TB_WINDOW_QUERY(window_is_minimized, "plugin:window|is_minimized", facts.minimized)
TB_WINDOW_QUERY(window_is_maximized, "plugin:window|is_maximized", facts.maximized)
TB_WINDOW_QUERY(window_is_focused, "plugin:window|is_focused", facts.focused)
TB_WINDOW_QUERY(window_is_decorated, "plugin:window|is_decorated", facts.decorated)
TB_WINDOW_QUERY(window_is_resizable, "plugin:window|is_resizable", facts.resizable)
TB_WINDOW_QUERY(window_is_maximizable, "plugin:window|is_maximizable", facts.maximizable)
TB_WINDOW_QUERY(window_is_minimizable, "plugin:window|is_minimizable", facts.minimizable)
TB_WINDOW_QUERY(window_is_closable, "plugin:window|is_closable", facts.closable)
TB_WINDOW_QUERY(window_is_visible, "plugin:window|is_visible", facts.visible)
TB_WINDOW_QUERY(window_is_enabled, "plugin:window|is_enabled", facts.enabled)
TB_WINDOW_QUERY(window_is_always_on_top, "plugin:window|is_always_on_top", facts.always_on_top)
TB_WINDOW_QUERY(webview_position, "plugin:webview|webview_position", point_json(facts.inner_position))
TB_WINDOW_QUERY(webview_size, "plugin:webview|webview_size", size_json(facts.inner_size))

#undef TB_WINDOW_QUERY

Result<Json> window_available_monitors(AppState& state, const Json& json) {
    // Keeps the order of the facts' own list, so the indexes of the current and primary monitor
    // refer to the same positions. Without monitors the answer is an empty list.
    return query(state, json, "plugin:window|available_monitors", [](const WindowFacts& facts) {
        Json list = Json::array();
        for (const Monitor& monitor : facts.monitors)
            list.push_back(monitor_json(monitor));
        return list;
    });
}

// The left and top edges belong to the monitor, the right and bottom ones do not, so monitors side
// by side never both hold a point. With one at 0 and 1920 wide and the next at 1920, x = 1919 is
// on the first and x = 1920 on the second.
bool holds(const Monitor& monitor, double x, double y) {
    return x >= monitor.position.x && y >= monitor.position.y &&
           x < monitor.position.x + monitor.size.width && y < monitor.position.y + monitor.size.height;
}

Result<Json> window_monitor_from_point(AppState& state, const Json& json) {
    Args args("plugin:window|monitor_from_point", json);
    // Read before the query, so a bad coordinate is reported before a wrong label.
    double x = TRY(args.number("x"));
    double y = TRY(args.number("y"));
    // query reads the same JSON again for the label; the name is taken from `args` so that both
    // readings report the same command.
    return query(state, json, args.command(), [x, y](const WindowFacts& facts) -> Json {
        // Where monitors overlap, the first in the list wins; a point on none of them gives null.
        for (const Monitor& monitor : facts.monitors)
            if (holds(monitor, x, y))
                return monitor_json(monitor);
        return nullptr;
    });
}

// Looks at neither the label nor the shell, so the answer is the same even when there is no
// window.
Result<Json> window_get_all(AppState&, const Json&) { return Json::array({window_label}); }

// A phone's activity and scene: a desktop window has neither.
Result<Json> window_activity_name(AppState& state, const Json& json) {
    // The result of window_of is dropped, but the call still matters: a wrong label or a missing
    // window is an error and not null.
    TRY(window_of(state, Args("plugin:window|activity_name", json)));
    return Json(nullptr);
}

Result<Json> window_scene_identifier(AppState& state, const Json& json) {
    TRY(window_of(state, Args("plugin:window|scene_identifier", json)));
    return Json(nullptr);
}

Result<Json> window_set_title(AppState& state, const Json& json) {
    Args args("plugin:window|set_title", json);
    Shell* shell = TRY(window_of(state, args));
    // The inner TRY runs first, so a missing title ends the command before the window is touched.
    TRY_VOID(shell->set_window_title(TRY(args.c_text("title"))));
    return Json(nullptr);
}

Result<Json> window_set_theme(AppState& state, const Json& json) {
    Args args("plugin:window|set_theme", json);
    Shell* shell = TRY(window_of(state, args));
    std::optional<std::string> theme = TRY(args.optional_text("theme"));
    // Only these two exact words pass. Without a theme the empty optional is handed on to the
    // shell, so that leaving the theme unset is a request of its own.
    if (theme && *theme != "dark" && *theme != "light")
        return fail(args.invalid("theme", "expected \"dark\", \"light\" or null"));
    TRY_VOID(shell->set_window_theme(theme));
    return Json(nullptr);
}

Result<Json> window_toggle_maximize(AppState& state, const Json& json) {
    // The answer is null in both directions; a page that needs the new state asks is_maximized.
    Shell* shell = TRY(window_of(state, Args("plugin:window|internal_toggle_maximize", json)));
    TRY_VOID(shell->toggle_maximize());
    return Json(nullptr);
}

Result<Json> webview_get_all(AppState&, const Json&) {
    // The braces make a list with one object in it. The webview and its window share the one
    // label.
    return Json::array({{{"label", window_label}, {"windowLabel", window_label}}});
}

Result<Json> webview_toggle_devtools(AppState& state, const Json& json) {
    // The label is read as for the window commands, so it names the window and not a separate
    // webview.
    Shell* shell = TRY(window_of(state, Args("plugin:webview|internal_toggle_devtools", json)));
    TRY_VOID(shell->toggle_devtools());
    return Json(nullptr);
}

using enum CommandKind;

// Every row is of kind Window, even the two lists that never touch the shell. A handler made by
// the macro can be reached only through its row here.
const Command commands[] = {
    {"plugin:window|get_all_windows", Window, window_get_all},
    {"plugin:window|title", Window, window_title},
    {"plugin:window|theme", Window, window_theme},
    {"plugin:window|scale_factor", Window, window_scale_factor},
    {"plugin:window|inner_position", Window, window_inner_position},
    {"plugin:window|outer_position", Window, window_outer_position},
    {"plugin:window|inner_size", Window, window_inner_size},
    {"plugin:window|outer_size", Window, window_outer_size},
    {"plugin:window|current_monitor", Window, window_current_monitor},
    {"plugin:window|primary_monitor", Window, window_primary_monitor},
    {"plugin:window|available_monitors", Window, window_available_monitors},
    {"plugin:window|monitor_from_point", Window, window_monitor_from_point},
    {"plugin:window|cursor_position", Window, window_cursor_position},
    {"plugin:window|is_fullscreen", Window, window_is_fullscreen},
    {"plugin:window|is_minimized", Window, window_is_minimized},
    {"plugin:window|is_maximized", Window, window_is_maximized},
    {"plugin:window|is_focused", Window, window_is_focused},
    {"plugin:window|is_decorated", Window, window_is_decorated},
    {"plugin:window|is_resizable", Window, window_is_resizable},
    {"plugin:window|is_maximizable", Window, window_is_maximizable},
    {"plugin:window|is_minimizable", Window, window_is_minimizable},
    {"plugin:window|is_closable", Window, window_is_closable},
    {"plugin:window|is_visible", Window, window_is_visible},
    {"plugin:window|is_enabled", Window, window_is_enabled},
    {"plugin:window|is_always_on_top", Window, window_is_always_on_top},
    {"plugin:window|activity_name", Window, window_activity_name},
    {"plugin:window|scene_identifier", Window, window_scene_identifier},
    {"plugin:window|internal_toggle_maximize", Window, window_toggle_maximize},
    {"plugin:window|set_title", Window, window_set_title},
    {"plugin:window|set_theme", Window, window_set_theme},
    {"plugin:webview|get_all_webviews", Window, webview_get_all},
    {"plugin:webview|webview_position", Window, webview_position},
    {"plugin:webview|webview_size", Window, webview_size},
    {"plugin:webview|internal_toggle_devtools", Window, webview_toggle_devtools},
};

} // namespace

// A view of the constant array above, valid for as long as the program runs.
std::span<const Command> desktop_window_commands() { return commands; }
