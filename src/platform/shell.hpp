#pragma once

#include "core/events.hpp"
#include "core/result.hpp"

#include <functional>
#include <string>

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
};
