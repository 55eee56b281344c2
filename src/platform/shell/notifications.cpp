// Desktop notifications through libnotify. A click on a notification's default action calls its
// handler; the last 20 notifications stay referenced so their actions keep working.
#include "platform/shell/parts.hpp"

#include <libnotify/notify.h>

#include <cstring>

namespace {

constexpr size_t recent_limit = 20;

struct ClickHandler {
    std::function<void()> on_click;
};

// The summary is plain text to every server; the body is read as markup where the server says so,
// and then the characters of markup must stand for themselves.
bool server_reads_body_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = g_list_find_custom(caps, "body-markup", [](gconstpointer cap, gconstpointer name) {
                      return std::strcmp(static_cast<const char*>(cap), static_cast<const char*>(name));
                  }) != nullptr;
    g_list_free_full(caps, g_free);
    return markup;
}

// The four characters markup reads; an apostrophe is text as it stands (servers differ on "&apos;").
std::string markup_escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        const char* entity = c == '&'   ? "&amp;"
                             : c == '<' ? "&lt;"
                             : c == '>' ? "&gt;"
                             : c == '"' ? "&quot;"
                                        : nullptr;
        if (entity)
            escaped += entity;
        else
            escaped += c;
    }
    return escaped;
}

void on_default_action(NotifyNotification*, char*, gpointer data) {
    auto* handler = static_cast<ClickHandler*>(data);
    if (handler->on_click)
        handler->on_click();
}

} // namespace

struct Notifications::Impl {
    const ShellHost& host;
    std::string icon_path;
    std::string identifier;
    std::deque<NotifyNotification*> recent;
};

Notifications::Notifications(const ShellSettings& settings, const ShellHost& host)
    : impl_(std::make_unique<Impl>(Impl{host, settings.icon_path, settings.identifier, {}})) {
    notify_init(settings.product_name.c_str());
}

Notifications::~Notifications() {
    for (NotifyNotification* notification : impl_->recent)
        g_object_unref(notification);
}

Result<void> Notifications::show(const std::string& title, const std::string& body,
                                 std::function<void()> on_click) {
    std::string shown_body = server_reads_body_markup() ? markup_escape(body) : body;
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), shown_body.c_str(), impl_->icon_path.c_str());
    notify_notification_set_hint(notification, "desktop-entry",
                                 g_variant_new_string(impl_->identifier.c_str()));
    if (on_click)
        notify_notification_add_action(notification, "default", "Open", on_default_action,
                                       new ClickHandler{std::move(on_click)},
                                       [](gpointer data) { delete static_cast<ClickHandler*>(data); });
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) {
        std::string message =
            error ? error->message : "the notification service did not take the notification";
        if (error)
            g_error_free(error);
        g_object_unref(notification);
        impl_->host.log("WARN", "toast  not shown: " + message);
        return fail(message);
    }
    impl_->recent.push_back(notification);
    while (impl_->recent.size() > recent_limit) {
        g_object_unref(impl_->recent.front());
        impl_->recent.pop_front();
    }
    return {};
}
