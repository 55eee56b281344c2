// Before the program quits, the page writes what it has put off; a page that hangs is not waited for.
#include "platform/shell/parts.hpp"

namespace {

constexpr guint settle_limit_ms = 2000;

constexpr const char before_quit_body[] =
    "if (typeof window.__tbBeforeQuit === 'function') await window.__tbBeforeQuit(); return null;";

// Whichever comes first, the page's answer or the time limit, runs `then`; the other does nothing.
struct Settling {
    std::function<void()> then;
    void finish() {
        if (auto run = std::exchange(then, nullptr))
            run();
    }
};

using SettlingRef = std::shared_ptr<Settling>;

void on_page_answered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SettlingRef> settling(static_cast<SettlingRef*>(data));
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error)
        g_error_free(error);
    (*settling)->finish();
}

gboolean on_time_up(gpointer data) {
    (*static_cast<SettlingRef*>(data))->finish();
    return G_SOURCE_REMOVE;
}

void forget(gpointer data) { delete static_cast<SettlingRef*>(data); }

} // namespace

void settle_page_then(WebKitWebView* view, std::function<void()> then) {
    auto settling = std::make_shared<Settling>(Settling{std::move(then)});
    g_timeout_add_full(G_PRIORITY_DEFAULT, settle_limit_ms, on_time_up, new SettlingRef(settling), forget);
    webkit_web_view_call_async_javascript_function(view, before_quit_body, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_page_answered, new SettlingRef(settling));
}
