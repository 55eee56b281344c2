// The desktop shell: one GTK window holding the web view of the embedded pages, the bridge between
// the pages and the program, the tray and the notifications.
#include "platform/shell/parts.hpp"

#include "core/utf8.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

extern const char tb_page_script[];

namespace {

std::string page_url(std::string_view page) { return std::string(page_origin) + "/" + std::string(page); }

bool is_page_url(const char* uri) {
    std::string_view text = uri ? uri : "";
    return text.starts_with(std::string(page_origin) + "/");
}

// The answer's text as page_answer has it, a written value copied in once.
std::string answer_text(const Result<ReplyValue>& result) {
    if (!result)
        return json_dump(page_answer(result));
    std::string text = R"({"ok":true,"result":)";
    result->append_to(text);
    text += '}';
    return text;
}

// The console batch road: one fixed function body, compiled once; the id, the batch as text, its
// count of bytes (what the page acknowledges) and where its plain text ends (which the page need not
// look for again) come as its arguments, so no script text is made, parsed and cached per batch, and
// no base64 is made here and taken apart there.
constexpr const char console_output_body[] = "window.dispatchEvent(new CustomEvent('tb-host-event',"
                                             "{detail:{event:'pty-output',payload:{id,text,bytes,plain}}}));";

// Every other host event waits for the next frame and goes with the others of that frame as one
// call of one fixed function body, compiled once: their JSON text is its argument. A script made per
// event was compiled and kept by the engine each time, hundreds of megabytes under a storm of hook
// events, and the page fell behind its queue.
constexpr const char host_events_body[] =
    "for (const [event, payload] of JSON.parse(events))"
    " window.dispatchEvent(new CustomEvent('tb-host-event',{detail:{event,payload}}));";
constexpr guint host_events_frame_ms = 16;

// The events of the frame to come, as the text of [[event, payload], …]; any thread adds to it.
class HostEventBatch {
public:
    // True when the event opens a batch: its caller then has it delivered.
    bool add(std::string_view event, const Json& payload) {
        std::string text = "[" + Json(std::string(event)).dump() + "," +
                           payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "]";
        std::lock_guard guard(lock_);
        bool opens = text_.empty();
        text_ += opens ? "[" : ",";
        text_ += text;
        return opens;
    }

    // The batch, closed, and a new one begun; empty when no event waits.
    std::string take() {
        std::lock_guard guard(lock_);
        if (!text_.empty())
            text_ += "]";
        return std::exchange(text_, std::string());
    }

private:
    std::mutex lock_;
    std::string text_;
};

// The text is valid UTF-8 already, so GLib need not check it again.
GVariant* trusted_string(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
        [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

GVariant* console_output_arguments(std::string_view id, std::string_view bytes, uint64_t count,
                                   size_t plain_end) {
    std::string id_text(id);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_string(id_text.c_str()));
    g_variant_builder_add(&builder, "{sv}", "text", trusted_string(console_page_text(bytes)));
    g_variant_builder_add(&builder, "{sv}", "bytes", g_variant_new_double(static_cast<double>(count)));
    g_variant_builder_add(&builder, "{sv}", "plain", g_variant_new_double(static_cast<double>(plain_end)));
    return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// One pending page call: the reply handle and the JavaScript context of the call's value stay
// referenced until the program answers. Both belong to WebKit's main thread: the last copy of the
// call's reply may be dropped on a worker thread, and a context let go there crashed the program
// inside JavaScriptCore now and then, so they are let go on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply(webkit_script_message_reply_ref(reply)), context(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        auto* held = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply, context);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* handles = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
                webkit_script_message_reply_unref(handles->first);
                g_object_unref(handles->second);
                delete handles;
                return G_SOURCE_REMOVE;
            },
            held, nullptr);
    }
    // On the main thread only.
    void answer(const Result<ReplyValue>& result) {
        std::string text = answer_text(result);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

class GtkShell final : public DesktopShell {
public:
    GtkShell(ShellSettings settings, ShellHost host)
        : settings_(std::move(settings)), host_(std::move(host)), main_thread_(std::this_thread::get_id()) {
        // --automation counts only in a build that lets WebKitWebDriver in.
        settings_.automation = settings_.automation && TB_AUTOMATION;
    }

    void build() {
        build_context();
        build_view();
        build_window();
        paint_first_frames(window_, view_, WindowLook{});
        watch_first_load();
        notifications_ = std::make_unique<Notifications>(settings_, host_);
        std::string url = page_url(settings_.page);
        webkit_web_view_load_uri(view_, url.c_str());
    }

    // Emitter
    void emit(std::string_view event, const Json& payload) override {
        if (host_events_.add(event, payload))
            g_timeout_add(host_events_frame_ms, deliver_host_events, this);
    }

    // A console batch as an object, not JSON text to parse again.
    bool emit_console_output(std::string_view id, std::string_view text, uint64_t bytes,
                             size_t plain_end) override {
        GVariant* arguments = console_output_arguments(id, text, bytes, plain_end);
        run_on_main([this, arguments] {
            webkit_web_view_call_async_javascript_function(view_, console_output_body, -1, arguments, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
            g_variant_unref(arguments);
        });
        return true;
    }

    // The console page acknowledges every batch it has written.
    bool paces_console_output() const override { return true; }

    // Shell
    void run_on_main(std::function<void()> task) override {
        post_to_main([this, task = std::move(task)] { guarded("a main-thread task", task); });
    }

    void show_main_window() override {
        on_main([this] {
            if (!page_ready_) {
                show_wanted_ = true;
                return;
            }
            gtk_window_deiconify(window_);
            gtk_widget_show(GTK_WIDGET(window_));
            gtk_window_present(window_);
        });
    }

    void hide_main_window() override {
        on_main([this] { gtk_widget_hide(GTK_WIDGET(window_)); });
    }

    bool main_window_focused() override {
        if (std::this_thread::get_id() == main_thread_)
            return focused_now();
        auto answer = std::make_shared<std::promise<bool>>();
        auto future = answer->get_future();
        run_on_main([this, answer] { answer->set_value(focused_now()); });
        return future.get();
    }

    void request_attention(bool critical) override {
        on_main([this, critical] {
            if (focused_now())
                return;
            gtk_window_set_urgency_hint(window_, TRUE);
            // Informational: a short hint; critical: until the window is focused.
            if (!critical)
                g_timeout_add_seconds(
                    4,
                    [](gpointer data) -> gboolean {
                        gtk_window_set_urgency_hint(GTK_WINDOW(data), FALSE);
                        return G_SOURCE_REMOVE;
                    },
                    window_);
        });
    }

    void set_tray_tooltip(const std::string& text) override {
        on_main([this, text] {
            if (tray_)
                tray_->set_tooltip(text);
        });
    }

    Result<void> create_tray() override {
        if (std::this_thread::get_id() != main_thread_)
            return fail("the tray is built on the main thread");
        if (!tray_)
            tray_ = std::make_unique<Tray>(settings_, host_, [this] { show_main_window(); });
        return {};
    }

    Result<void> show_toast(const std::string& title, const std::string& body,
                            std::function<void()> on_click) override {
        if (std::this_thread::get_id() == main_thread_)
            return notifications_->show(title, body, std::move(on_click));
        auto answer = std::make_shared<std::promise<Result<void>>>();
        auto future = answer->get_future();
        run_on_main([this, answer, title, body, on_click = std::move(on_click)]() mutable {
            answer->set_value(notifications_->show(title, body, std::move(on_click)));
        });
        return future.get();
    }

    void quit(int code) override {
        exit_code_ = code;
        run_on_main([] { gtk_main_quit(); });
    }

    void settle_page(std::function<void()> then) override {
        run_on_main([this, then = std::move(then)]() mutable { settle_page_then(view_, std::move(then)); });
    }

    Result<WindowFacts> window_facts() override {
        return on_main_and_wait([this] { return read_window_facts(); });
    }

    Result<void> set_window_title(const std::string& title) override {
        on_main([this, title] { gtk_window_set_title(window_, title.c_str()); });
        return {};
    }

    Result<void> set_window_theme(const std::optional<std::string>& theme) override {
        on_main([this, theme] { set_theme(theme); });
        return {};
    }

    Result<void> toggle_maximize() override {
        on_main([this] {
            if (!gtk_window_get_resizable(window_))
                return;
            if (gtk_window_is_maximized(window_))
                gtk_window_unmaximize(window_);
            else
                gtk_window_maximize(window_);
        });
        return {};
    }

    Result<void> toggle_devtools() override {
        on_main([this] {
            webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
            if (std::exchange(devtools_open_, !devtools_open_))
                webkit_web_inspector_close(inspector);
            else
                webkit_web_inspector_show(inspector);
        });
        return {};
    }

    std::string window_library() const override {
        return "GTK " + std::to_string(gtk_get_major_version()) + "." +
               std::to_string(gtk_get_minor_version()) + "." + std::to_string(gtk_get_micro_version()) +
               ", WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
               std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
    }

    Result<std::vector<std::string>> file_dialog(const FileDialog& dialog) override {
        if (std::this_thread::get_id() == main_thread_)
            return fail("a dialog cannot wait on the main thread");
        auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
        auto future = answer->get_future();
        run_on_main([this, dialog, answer] {
            run_file_dialog(window_, dialog, [answer](std::vector<std::string> paths) {
                answer->set_value(std::move(paths));
            });
        });
        return future.get();
    }

    Result<void> message_dialog(const MessageDialog& dialog) override {
        if (std::this_thread::get_id() == main_thread_)
            return fail("a dialog cannot wait on the main thread");
        auto answer = std::make_shared<std::promise<void>>();
        auto future = answer->get_future();
        run_on_main([this, dialog, answer] {
            run_message_dialog(window_, dialog, [answer] { answer->set_value(); });
        });
        future.get();
        return {};
    }

    // DesktopShell
    int run() override {
        gtk_main();
        return exit_code_.load();
    }

private:
    // Nothing thrown on the main thread may end the window and every console with it.
    template <typename Job>
    void guarded(std::string_view what, Job&& job) {
        std::string reason;
        try {
            job();
            return;
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
            reason = "unknown exception";
        }
        host_.log("ERROR", "shell " + std::string(what) + " failed: " + reason);
    }

    void on_main(std::function<void()> task) {
        if (std::this_thread::get_id() == main_thread_)
            task();
        else
            run_on_main(std::move(task));
    }

    static gboolean deliver_host_events(gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        shell->guarded("a delivery of host events", [shell] {
            std::string batch = shell->host_events_.take();
            if (batch.empty())
                return;
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&builder, "{sv}", "events", trusted_string(std::move(batch)));
            GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
            webkit_web_view_call_async_javascript_function(shell->view_, host_events_body, -1, arguments,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr);
            g_variant_unref(arguments);
        });
        return G_SOURCE_REMOVE;
    }

    bool focused_now() const {
        return gtk_widget_get_visible(GTK_WIDGET(window_)) && gtk_window_is_active(window_);
    }

    // Runs `task` on the main thread and hands back what it answers.
    template <typename Task>
    auto on_main_and_wait(Task task) -> decltype(task()) {
        if (std::this_thread::get_id() == main_thread_)
            return task();
        auto answer = std::make_shared<std::promise<decltype(task())>>();
        auto future = answer->get_future();
        run_on_main([answer, task = std::move(task)] { answer->set_value(task()); });
        return future.get();
    }

    WindowFacts read_window_facts() const { return window_facts_of(window_, theme_, focused_now()); }

    void build_context() {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", settings_.web_data_dir.c_str(), "base-cache-directory",
            (settings_.web_data_dir + "/cache").c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        register_page_scheme(context_, host_,
                             [this](const Json& stored_page) { take_stored_look(stored_page); });
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                    std::string(page_scheme).c_str());
#if TB_AUTOMATION
        if (settings_.automation) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
        }
#endif
    }

    void build_view() {
        content_ = webkit_user_content_manager_new();
        webkit_user_content_manager_add_script(
            content_, webkit_user_script_new(tb_page_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tb", nullptr);
        g_signal_connect(content_, "script-message-with-reply-received::tb", G_CALLBACK(on_page_message),
                         this);

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", content_, "is-controlled-by-automation",
                                             settings_.automation ? TRUE : FALSE, nullptr));
        g_object_ref_sink(view_);
        WebKitSettings* web = webkit_web_view_get_settings(view_);
        webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);
        webkit_settings_set_enable_developer_extras(web, settings_.automation ? TRUE : FALSE);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view_, "create", G_CALLBACK(on_create_view), this);
        g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_process_ended), this);
        g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
        g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
        g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    }

    void build_window() {
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, settings_.title.c_str());
        gtk_window_set_default_size(window_, settings_.width, settings_.height);
        GdkGeometry limits{};
        limits.min_width = settings_.min_width;
        limits.min_height = settings_.min_height;
        gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
        if (g_file_test(settings_.icon_path.c_str(), G_FILE_TEST_EXISTS))
            gtk_window_set_icon_from_file(window_, settings_.icon_path.c_str(), nullptr);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show(GTK_WIDGET(view_));
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_close_request), this);
        g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
        // Created hidden; set-up shows it unless the start was minimized.
    }

    static gboolean on_close_request(GtkWidget* window, GdkEvent*, gpointer) {
        gtk_widget_hide(window);
        return TRUE;
    }

    static gboolean on_focus_in(GtkWidget* window, GdkEvent*, gpointer) {
        gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
        return FALSE;
    }

    static gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
        std::string reason;
        try {
            shell->take_page_message(value, pending);
            return TRUE;
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
            reason = "unknown exception";
        }
        shell->host_.log("ERROR", "shell page call failed: " + reason);
        pending->answer(fail("internal error: " + reason));
        return TRUE;
    }

    void take_page_message(JSCValue* value, const std::shared_ptr<PendingReply>& pending) {
        if (!is_page_url(webkit_web_view_get_uri(view_))) {
            pending->answer(fail("calls are answered only for the application's own pages"));
            return;
        }
        char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        // The page's text is outside input: parsed within limits, never deep enough to recurse on.
        Result<Json> parsed = text ? json_parse_bounded(text) : Result<Json>(fail("not a text"));
        g_free(text);
        if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
            pending->answer(fail("a page call must name a command"));
            return;
        }
        Json& message = *parsed;
        std::string name = message["cmd"].get<std::string>();
        Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
        // The events emitted before the answer reach the page before it: a call that listens to its
        // own progress hears all of it.
        handle_call(name, std::move(args), [this, pending](Result<ReplyValue> result) {
            on_main([this, pending, result = std::move(result)] {
                deliver_host_events(this);
                pending->answer(result);
            });
        });
    }

    // Every call, the desktop operations with them, is the program's: the shell only carries it.
    void handle_call(const std::string& name, Json args, ShellReply reply) {
        host_.invoke(name, std::move(args), std::move(reply));
    }

    // The stored page's look, as its answer comes while the page loads; once the page is ready it
    // shows its own. The GTK theme is set now rather than when the page asks: a change of it costs
    // ~100 ms of this thread.
    void take_stored_look(const Json& stored_page) {
        if (page_ready_ || !host_.look_of)
            return;
        WindowLook look = host_.look_of(stored_page);
        paint_first_frames(window_, view_, look);
        if (look.theme)
            apply_gtk_theme(look.theme);
    }

    void set_theme(const std::optional<std::string>& theme) {
        theme_ = theme;
        apply_gtk_theme(theme);
        // The page sets the theme once it has its colours: it is ready to paint.
        page_is_ready();
    }

    // GTK loads its whole theme anew on every change of the setting, so it is changed only when it
    // differs.
    void apply_gtk_theme(const std::optional<std::string>& theme) {
        GtkSettings* gtk = gtk_settings_get_default();
        if (!gtk)
            return;
        gboolean now = FALSE;
        g_object_get(gtk, "gtk-application-prefer-dark-theme", &now, nullptr);
        if (!theme_saved_) {
            system_prefers_dark_ = now;
            theme_saved_ = true;
        }
        gboolean dark = theme ? *theme == "dark" : system_prefers_dark_;
        if (dark != now)
            g_object_set(gtk, "gtk-application-prefer-dark-theme", dark, nullptr);
    }

    // The window is shown once the page is ready to paint, so its first frame is the page's. A
    // page that never says so (its start-up stopped) is shown a little after it has loaded.
    void watch_first_load() {
        g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    }

    void page_is_ready() {
        if (page_ready_)
            return;
        page_ready_ = true;
        if (show_wanted_)
            show_main_window();
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        g_timeout_add(
            page_ready_grace_ms,
            [](gpointer data) -> gboolean {
                static_cast<GtkShell*>(data)->page_is_ready();
                return G_SOURCE_REMOVE;
            },
            data);
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
        static_cast<GtkShell*>(data)->page_is_ready();
        return FALSE;
    }

    // Navigation never leaves the embedded pages: other web and mail links go to the default
    // application, everything else is refused.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_url(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        if (uri && webkit_navigation_action_is_user_gesture(action))
            shell->open_externally(uri);
        return TRUE;
    }

    static GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri)
            static_cast<GtkShell*>(data)->open_externally(uri);
        return nullptr;
    }

    void open_externally(const std::string& uri) {
        Json args = Json::object();
        args["url"] = uri;
        host_.invoke("plugin:opener|open_url", std::move(args),
                     [this, uri](const Result<ReplyValue>& result) {
                         if (!result)
                             host_.log("WARN", "shell not opened: " + result.error());
                     });
    }

    // Only the automation session closes the view; the window's close button just hides it.
    static void on_view_close(WebKitWebView*, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        if (shell->settings_.automation)
            shell->host_.automation_closed();
    }

    // The page's own process ended under it: the window would stay blank, so the page is loaded
    // again, as after a reload (the consoles run on in this process and reconnect). A page whose
    // process ends again within a few seconds is left, so a page that always crashes is no loop.
    static void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                          : reason == WEBKIT_WEB_PROCESS_CRASHED             ? "it crashed"
                                                                             : "it was ended";
        auto now = std::chrono::steady_clock::now();
        bool again = shell->page_ended_at_ && now - *shell->page_ended_at_ < page_reload_pause;
        shell->page_ended_at_ = now;
        bool reload = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && !again;
        shell->host_.log("WARN", std::string("shell the page's process ended: ") + why +
                                     (reload ? "; loading the page again" : ""));
        if (reload)
            webkit_web_view_load_uri(view, page_url(shell->settings_.page).c_str());
    }

    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }

    // WebKit gives the page no paths of dropped files: take them from the GTK drop and hand them to
    // the pages with the drop position.
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        shell->dropping_ = true;
        shell->drop_x_ = x;
        shell->drop_y_ = y;
        return FALSE;
    }

    static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                             guint, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        if (!shell->dropping_)
            return;
        shell->dropping_ = false;
        gchar** uris = gtk_selection_data_get_uris(selection);
        if (!uris)
            return;
        Json paths = Json::array();
        for (gchar** uri = uris; *uri; ++uri)
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.push_back(path);
                g_free(path);
            }
        g_strfreev(uris);
        if (paths.empty())
            return;
        Json payload = Json::object();
        payload["type"] = "drop";
        payload["paths"] = paths;
        payload["position"] = Json{{"x", shell->drop_x_}, {"y", shell->drop_y_}};
        shell->emit("drag-drop", payload);
    }

#if TB_AUTOMATION
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, shell->settings_.product_name.c_str());
        unsigned major = 0, minor = 0, micro = 0;
        std::sscanf(shell->settings_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
        webkit_application_info_set_version(info, major, minor, micro);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
    }

    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<GtkShell*>(data)->view_;
    }
#endif

    ShellSettings settings_;
    ShellHost host_;
    std::thread::id main_thread_;
    std::atomic<int> exit_code_{0};
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<Notifications> notifications_;
    HostEventBatch host_events_;
    std::optional<std::string> theme_; // as the pages last set it
    bool devtools_open_ = false;
    bool theme_saved_ = false;
    gboolean system_prefers_dark_ = FALSE;
    static constexpr guint page_ready_grace_ms = 1500;
    static constexpr auto page_reload_pause = std::chrono::seconds(10);
    std::optional<std::chrono::steady_clock::time_point> page_ended_at_;
    bool page_ready_ = false;
    bool show_wanted_ = false;
    bool dropping_ = false;
    int drop_x_ = 0;
    int drop_y_ = 0;
};

} // namespace

extern "C" __attribute__((visibility("default"))) DesktopShell*
tb_create_desktop_shell(const ShellSettings& settings, const ShellHost& host, std::string& error) {
    // The window's class and application id name the desktop entry, so the desktop groups them.
    g_set_prgname(settings.identifier.c_str());
    g_set_application_name(settings.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        error = "cannot open the display";
        return nullptr;
    }
    auto* shell = new GtkShell(settings, host);
    shell->build();
    return shell;
}
