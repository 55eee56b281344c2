// The window as the pages may read it: GTK's logical pixels times the scale, as the screen counts them.
#include "platform/shell/parts.hpp"

namespace {

// At scale 2 the logical point (100, 50) becomes (200, 100).
ScreenPoint scaled(int x, int y, int scale) { return {x * scale, y * scale}; }
ScreenSize scaled_size(int width, int height, int scale) { return {width * scale, height * scale}; }

// The list keeps GDK's order, which `index_of` counts in too; the indexes in the facts are valid
// only while both walk the display the same way. Each monitor is scaled by its own factor.
std::vector<Monitor> monitors_of(GdkDisplay* display) {
    std::vector<Monitor> monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        // GDK may know no model, and a string cannot be built from null.
        const char* model = gdk_monitor_get_model(monitor);
        monitors.push_back({model ? model : "", scaled(area.x, area.y, scale),
                            scaled_size(area.width, area.height, scale), static_cast<double>(scale)});
    }
    return monitors;
}

// A null `wanted`, as when no monitor is marked primary, skips the loop and gives no index rather
// than 0, which would name the first monitor.
std::optional<size_t> index_of(GdkDisplay* display, GdkMonitor* wanted) {
    for (int i = 0; wanted && i < gdk_display_get_n_monitors(display); ++i)
        if (gdk_display_get_monitor(display, i) == wanted)
            return static_cast<size_t>(i);
    return std::nullopt;
}

} // namespace

WindowFacts window_facts_of(GtkWindow* window, const std::optional<std::string>& theme, bool focused) {
    WindowFacts facts;
    GtkWidget* widget = GTK_WIDGET(window);
    // The window's own factor, used for its sizes and positions and for the cursor.
    int scale = gtk_widget_get_scale_factor(widget);
    // GTK returns null for a window without a title.
    facts.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
    facts.theme = theme;
    facts.scale = scale;
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    // GTK's size leaves out the frame the window manager draws. Outer size and inner position
    // start as copies of what is known here, so they hold usable values even when there is no GDK
    // window to ask.
    facts.inner_size = scaled_size(width, height, scale);
    facts.outer_size = facts.inner_size;
    gtk_window_get_position(window, &x, &y);
    facts.outer_position = scaled(x, y, scale);
    facts.inner_position = facts.outer_position;

    GdkDisplay* display = gtk_widget_get_display(widget);
    facts.monitors = monitors_of(display);
    facts.primary_monitor = index_of(display, gdk_display_get_primary_monitor(display));
    // Without a seat or a pointer the cursor keeps its default. `x` and `y` are reused from here
    // on, so the window position must have been stored before.
    if (GdkSeat* seat = gdk_display_get_default_seat(display))
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            gdk_device_get_position(pointer, nullptr, &x, &y);
            facts.cursor = scaled(x, y, scale);
        }

    // A window never shown yet has no GDK window: what follows stays as the defaults say.
    if (GdkWindow* shown = gtk_widget_get_window(widget)) {
        // The origin is where the content begins on the screen, while the frame extents below
        // include title bar and borders. These replace the first estimates, and inner and outer
        // values can now differ.
        gdk_window_get_origin(shown, &x, &y);
        facts.inner_position = scaled(x, y, scale);
        GdkRectangle frame;
        gdk_window_get_frame_extents(shown, &frame);
        facts.outer_position = scaled(frame.x, frame.y, scale);
        facts.outer_size = scaled_size(frame.width, frame.height, scale);
        facts.current_monitor = index_of(display, gdk_display_get_monitor_at_window(display, shown));
        // The state is a set of bits; each mask leaves a non-zero value, read as true, when its
        // bit is set.
        GdkWindowState state = gdk_window_get_state(shown);
        facts.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
        facts.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
        facts.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
    }
    // From here on the questions go to the GTK window, which can answer before it was ever shown.
    facts.maximized = gtk_window_is_maximized(window);
    facts.focused = focused;
    facts.decorated = gtk_window_get_decorated(window);
    facts.resizable = gtk_window_get_resizable(window);
    // Derived, not asked of GTK: a window of fixed size counts as not maximizable, and minimizing
    // is reported as possible in all cases.
    facts.maximizable = facts.resizable;
    facts.minimizable = true;
    facts.closable = gtk_window_get_deletable(window);
    facts.visible = gtk_widget_get_visible(widget);
    facts.enabled = gtk_widget_get_sensitive(widget);
    return facts;
}
