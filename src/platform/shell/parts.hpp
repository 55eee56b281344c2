#pragma once

// The pieces of the GTK shell, internal to the library.
#include "platform/shell/desktop_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The custom scheme that serves the embedded pages, with the page policy on every answer.
void register_page_scheme(WebKitWebContext* context, const ShellHost& host);

// The tray entry with its menu "Show Tallowbrook" / "Quit (ends all sessions)".
class Tray {
public:
    Tray(const ShellSettings& settings, const ShellHost& host, std::function<void()> show);
    ~Tray();
    void set_tooltip(const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Desktop notifications through libnotify; the last 20 stay referenced so their actions still work.
class Notifications {
public:
    Notifications(const ShellSettings& settings, const ShellHost& host);
    ~Notifications();
    Result<void> show(const std::string& title, const std::string& body, std::function<void()> on_click);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenDialogOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
};

class Args;

// The page's options {directory, multiple, title, defaultPath, filters: [{name, extensions}]}.
Result<OpenDialogOptions> read_open_dialog_options(const Args& options);

// The open-file and open-folder dialog; replies with a path, a list of paths or null.
void run_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, ShellReply reply);

// Gives the window and the web view the page theme's background before the page loads.
void paint_first_frames(GtkWindow* window, WebKitWebView* view, const ShellSettings& settings);
