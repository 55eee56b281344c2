// The window's first frames. Until the page paints, every layer that could show (the X window,
// GTK's window background, the web view) has the page theme's background, so the start shows no
// light or grey frame before a dark page.
#include "platform/shell/parts.hpp"

#include <string_view>

namespace {

bool system_prefers_dark() {
    GtkSettings* gtk = gtk_settings_get_default();
    if (!gtk)
        return false;
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    std::string_view name = theme ? theme : "";
    bool dark = prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
    g_free(theme);
    return dark;
}

// The window's one style provider for its background, made on the first paint.
GtkCssProvider* background_provider(GtkWindow* window) {
    static constexpr const char key[] = "tb-first-frames";
    if (auto* made = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), key)))
        return made;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(window), key, css, g_object_unref);
    return css;
}

} // namespace

void paint_first_frames(GtkWindow* window, WebKitWebView* view, const WindowLook& look) {
    const std::string& colour = system_prefers_dark() ? look.background_dark : look.background_light;
    GdkRGBA rgba{};
    if (!gdk_rgba_parse(&rgba, colour.c_str()))
        return;
    webkit_web_view_set_background_color(view, &rgba);

    std::string rule = "window { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(background_provider(window), rule.c_str(), -1, nullptr);

    // The X server fills a newly mapped window with this colour before GTK draws anything.
    gtk_widget_realize(GTK_WIDGET(window));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(GTK_WIDGET(window)), &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
}
