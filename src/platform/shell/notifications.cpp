// Desktop notifications through libnotify. A click on a notification's default action calls its
// handler; the last 20 notifications stay referenced so their actions keep working.
#include "platform/shell/parts.hpp"

#include <libnotify/notify.h>

namespace {

constexpr size_t recent_limit = 20;

struct ClickHandler {
    std::function<void()> on_click;
};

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
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), body.c_str(), impl_->icon_path.c_str());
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
