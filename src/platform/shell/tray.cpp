// The tray entry through Ayatana AppIndicator. AppIndicator has no left click, so the menu's
// "Show Tallowbrook" brings the window; without a tray host the indicator falls back to a
// system-tray icon and the application keeps running.
#include "platform/shell/parts.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <cstring>

struct Tray::Impl {
    const ShellHost& host;
    std::function<void()> show;
    GDBusConnection* session_bus = nullptr;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;

    static void on_show(GtkMenuItem*, gpointer data) { static_cast<Impl*>(data)->show(); }
    static void on_quit(GtkMenuItem*, gpointer data) { static_cast<Impl*>(data)->host.tray_quit(); }
    static void on_connection(AppIndicator*, gboolean connected, gpointer data) {
        if (!connected)
            static_cast<Impl*>(data)->host.log("WARN",
                                               "shell no tray host answers; the tray entry may not show");
    }
};

Tray::Tray(const ShellSettings& settings, const ShellHost& host, std::function<void()> show)
    : impl_(std::make_unique<Impl>(Impl{host, std::move(show)})) {
    Impl* impl = impl_.get();
    impl->menu = gtk_menu_new();
    GtkWidget* show_item = gtk_menu_item_new_with_label("Show Tallowbrook");
    GtkWidget* quit_item = gtk_menu_item_new_with_label("Quit (ends all sessions)");
    g_signal_connect(show_item, "activate", G_CALLBACK(Impl::on_show), impl);
    g_signal_connect(quit_item, "activate", G_CALLBACK(Impl::on_quit), impl);
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), show_item);
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), quit_item);
    gtk_widget_show_all(impl->menu);

    gchar* icon_folder = g_path_get_dirname(settings.icon_path.c_str());
    gchar* icon_name = g_path_get_basename(settings.icon_path.c_str());
    if (char* dot = std::strrchr(icon_name, '.'))
        *dot = '\0';
    // The indicator asks for the session bus and watches for the tray host at once; when the host's
    // name is found before the bus arrives it never registers (a NULL connection). With the bus
    // connected beforehand the bus always comes first. Held as long as the tray: the bus is shared.
    impl->session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    impl->indicator = app_indicator_new_with_path(settings.identifier.c_str(), icon_name,
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder);
    g_free(icon_folder);
    g_free(icon_name);
    g_signal_connect(impl->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(Impl::on_connection), impl);
    app_indicator_set_title(impl->indicator, settings.product_name.c_str());
    app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
    app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
    if (impl_->indicator)
        g_object_unref(impl_->indicator);
    if (impl_->session_bus)
        g_object_unref(impl_->session_bus);
}

void Tray::set_tooltip(const std::string& text) { app_indicator_set_title(impl_->indicator, text.c_str()); }
