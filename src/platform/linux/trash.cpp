/*
 * Moves paths to the desktop's trash through GIO functions that are looked up by name on the first
 * call and then kept, working through the list one path at a time.
 */
#include "platform/trash.hpp"

#include "platform/linux/gio_library.hpp"

// Declarations only: GIO is opened on first use, so the `--hook` start does not load it.
#include <gio/gio.h>

namespace {

struct Gio {
    decltype(&g_file_new_for_path) new_for_path;
    decltype(&g_file_trash) trash;
    decltype(&g_object_unref) unref;
    decltype(&g_error_free) error_free;
};

// The lookup runs once, and its outcome is kept for the life of the process: a failed one is not
// tried again.
const Gio* gio() {
    static const Gio* loaded = []() -> const Gio* {
        static Gio entries;
        if (!find_gio_entry("g_file_new_for_path", entries.new_for_path) ||
            !find_gio_entry("g_file_trash", entries.trash) ||
            !find_gio_entry("g_object_unref", entries.unref) ||
            !find_gio_entry("g_error_free", entries.error_free))
            return nullptr;
        return &entries;
    }();
    return loaded;
}

} // namespace

Result<void> move_to_trash(const std::vector<std::filesystem::path>& paths) {
    const Gio* api = gio();
    if (!api)
        return fail("the GIO library (libgio-2.0.so.0) is not available");
    // Stops at the first path that fails; those before it stay in the trash.
    for (const auto& path : paths) {
        GFile* file = api->new_for_path(path.c_str());
        GError* error = nullptr;
        bool moved = api->trash(file, nullptr, &error);
        api->unref(file);
        if (!moved) {
            // The message belongs to the GError, so it is copied before the error is freed.
            std::string text = error && error->message ? error->message : "unknown error";
            if (error)
                api->error_free(error);
            return fail(text);
        }
    }
    return {};
}
