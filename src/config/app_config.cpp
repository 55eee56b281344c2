/*
 * Holds the program's names, main window sizes and update settings in one compile-time constant,
 * handed out by reference.
 */
#include "config/app_config.hpp"

#include "config/version.hpp"

const AppConfig& generate_context() {
    // Static, so the returned reference stays valid after the call; constexpr, so every value, the
    // build settings included, must be a compile-time constant.
    static constexpr AppConfig config{
        .product_name = "Tallowbrook",
        .executable_name = "tallowbrook",
        .version = app_version,
        .identifier = "com.quillmer.tallowbrook",
        .description = "One window for every Claude Code console",
        .window = {.label = "main",
                   .page = "index.html",
                   .title = "Tallowbrook",
                   .width = 1320,
                   .height = 840,
                   .min_width = 760,
                   .min_height = 480},
        // Build settings (CMake cache variables TB_UPDATE_ENDPOINT and TB_UPDATE_PUBLIC_KEY).
        .update_endpoint = TB_UPDATE_ENDPOINT,
        .update_public_key = TB_UPDATE_PUBLIC_KEY,
    };
    return config;
}
