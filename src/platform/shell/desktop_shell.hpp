#pragma once

// The entry of libtallowbrook-shell.so: the executable opens the library with dlopen and asks it for
// a DesktopShell. Nothing of GTK or WebKit shows here.
#include "core/json.hpp"
#include "core/reply_value.hpp"
#include "core/result.hpp"
#include "platform/shell.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the window shows until its page has painted: the page theme's background ("#rrggbb") for a
// system that prefers dark or light colours, and the window's theme kind ("dark", "light"; none:
// the system's), so the start shows no light frame before a dark page (or the reverse).
struct WindowLook {
    std::string background_dark = "#101519";
    std::string background_light = "#101519";
    std::optional<std::string> theme;
};

struct ShellSettings {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string page;         // the first page, "index.html"
    std::string icon_path;    // the program's icon; may not exist
    std::string web_data_dir; // local storage of the pages
    bool automation = false;  // let WebKitWebDriver drive the window
};

struct PageFile {
    std::string body;
    std::string mime;
};

using ShellReply = std::function<void(Result<ReplyValue>)>;

// What the shell asks of the program. Every callback is called on the main thread.
struct ShellHost {
    // A file of the embedded pages by its absolute path ("/index.html").
    std::function<std::optional<PageFile>(const std::string& path)> page;
    // A page call: an application command, or a desktop operation ("plugin:area|name") that the shell
    // does not answer itself. `reply` may be called later and from any thread.
    std::function<void(const std::string& name, Json args, ShellReply reply)> invoke;
    std::function<void(std::string_view level, std::string_view message)> log;
    // The tray menu's "quit".
    std::function<void()> tray_quit;
    // The automation session closed the window: end the application without a quit line.
    std::function<void()> automation_closed;
    // The look of the page's stored document (what "store_load" answers), taken while the page loads:
    // the shell reads no file of its own for it.
    std::function<WindowLook(const Json& stored_page)> look_of;
    // One more origin the pages may fetch from, read for every page file ("" for none): the phone
    // address, which the Phone panel asks to learn when it answers.
    std::function<std::string()> connect_origin;
};

class DesktopShell : public Shell {
public:
    // Runs the event loop until quit; returns the exit code.
    virtual int run() = 0;
};

// The custom scheme and origin of the embedded pages.
inline constexpr std::string_view page_scheme = "tallowbrook";
inline constexpr std::string_view page_origin = "tallowbrook://app";

// The content security policy sent with every page file. Pictures of the web are allowed: a
// document holds them back until the user asks for them.
inline constexpr std::string_view page_csp = "default-src 'self'; script-src 'self'; object-src 'none'; "
                                             "base-uri 'none'; img-src 'self' data: http: https:; "
                                             "style-src 'self' 'unsafe-inline'";

// The policy of a page file; a usable http or https origin adds a connect-src of 'self' and it.
std::string page_policy(std::string_view connect_origin);

// Returns nullptr, with `error` set, when no window can be made (no display).
using CreateDesktopShell = DesktopShell* (*)(const ShellSettings& settings, const ShellHost& host,
                                             std::string& error);
inline constexpr const char* create_desktop_shell_symbol = "tb_create_desktop_shell";
