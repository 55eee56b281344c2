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

// A command's answer as the pages read it: {"ok": true, "result": …} or {"ok": false, "error": …}.
Json page_answer(const Result<ReplyValue>& result);

// Runs `task` on the main thread after what is queued there, or `delay_ms` later; callable from any
// thread.
void post_to_main(std::function<void()> task, guint delay_ms = 0);

// Called on the main thread with the page's stored document once "store_load" has answered it.
using StoredPageSeen = std::function<void(const Json& stored_page)>;

// index.html holds an empty slot for the answers the page reads first; `fill_start_slot` asks the
// program for them and hands the page back, on the main thread, with those that came in time: a
// read that hangs never holds the page (the page asks for what is missing itself).
bool has_start_slot(std::string_view page);
void fill_start_slot(const ShellHost& host, std::string page, StoredPageSeen stored_seen,
                     std::function<void(std::string)> done);

// The custom scheme that serves the embedded pages, with the page policy on every answer.
void register_page_scheme(WebKitWebContext* context, const ShellHost& host, StoredPageSeen stored_seen);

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

// What the pages may read of the window, in the screen's pixels.
WindowFacts window_facts_of(GtkWindow* window, const std::optional<std::string>& theme, bool focused);

// The file dialogs of the pages; `done` gets the chosen paths, none when cancelled.
void run_file_dialog(GtkWindow* parent, const FileDialog& dialog,
                     std::function<void(std::vector<std::string>)> done);

// A message with one button; `done` runs once it is dismissed.
void run_message_dialog(GtkWindow* parent, const MessageDialog& dialog, std::function<void()> done);

// Lets the page finish what it has put off (see onBeforeQuit in the pages' bridge), then calls
// `then` on the main thread, after two seconds at most.
void settle_page_then(WebKitWebView* view, std::function<void()> then);

// Gives the window and the web view the page theme's background before the page has painted; may be
// called again with a later look.
void paint_first_frames(GtkWindow* window, WebKitWebView* view, const WindowLook& look);
