#pragma once

#include "core/events.hpp"
#include "core/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The window as the pages may read it, in the screen's pixels.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
};

struct Monitor {
    std::string name;
    ScreenPoint position;
    ScreenSize size;
    double scale = 1;
};

struct WindowFacts {
    std::string title;
    std::optional<std::string> theme; // "dark" or "light", once the pages have set one
    double scale = 1;
    ScreenPoint inner_position;
    ScreenPoint outer_position;
    ScreenSize inner_size;
    ScreenSize outer_size;
    std::vector<Monitor> monitors;
    std::optional<size_t> current_monitor; // indexes into `monitors`
    std::optional<size_t> primary_monitor;
    ScreenPoint cursor;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = false;
    bool enabled = true;
    bool always_on_top = false;
};

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialog {
    bool save = false; // else open
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
};

struct MessageDialog {
    std::string message;
    std::optional<std::string> title;
    std::string kind = "info"; // "info", "warning" or "error"
    std::optional<std::string> ok_label;
};

inline constexpr std::string_view no_window_here = "there is no window here";

// The desktop around the back end: window, tray, notifications and the main loop. The GTK library
// implements it in the desktop; tests and the driver use a headless one. No area calls GTK directly.
class Shell : public Emitter {
public:
    // Runs `task` on the main thread (the thread of the event loop), after what is queued there.
    virtual void run_on_main(std::function<void()> task) = 0;

    virtual void show_main_window() = 0;
    virtual void hide_main_window() = 0;
    virtual bool main_window_focused() = 0;
    // Draws the user's attention to the window; `critical` keeps it up until the window is focused.
    virtual void request_attention(bool critical) = 0;
    virtual void set_tray_tooltip(const std::string& text) = 0;

    // Builds the tray entry; a missing tray host is not an error (the shell logs a warning).
    virtual Result<void> create_tray() { return {}; }

    // Shows a desktop notification; clicking it calls `on_click`. The error says why none could be shown.
    virtual Result<void> show_toast(const std::string& title, const std::string& body,
                                    std::function<void()> on_click) = 0;

    // Ends the event loop; the process then exits with `code`.
    virtual void quit(int code) = 0;
    // Gives the page its moment to write what it holds back, then calls `then` on the main thread.
    virtual void settle_page(std::function<void()> then) { then(); }

    // The window's own operations, callable from any thread. Without a window they fail.
    virtual Result<WindowFacts> window_facts() { return fail(std::string(no_window_here)); }
    virtual Result<void> set_window_title(const std::string&) { return fail(std::string(no_window_here)); }
    // None follows the system's preference again.
    virtual Result<void> set_window_theme(const std::optional<std::string>&) {
        return fail(std::string(no_window_here));
    }
    virtual Result<void> toggle_maximize() { return fail(std::string(no_window_here)); }
    virtual Result<void> toggle_devtools() { return fail(std::string(no_window_here)); }
    // The window library's name and version; empty without one.
    virtual std::string window_library() const { return ""; }

    // Dialogs wait for the user, and so does the calling thread, which must not be the main one. A
    // file dialog answers the chosen paths, none when cancelled.
    virtual Result<std::vector<std::string>> file_dialog(const FileDialog&) {
        return fail(std::string(no_window_here));
    }
    virtual Result<void> message_dialog(const MessageDialog&) { return fail(std::string(no_window_here)); }
};
