#include "config/app_config.hpp"

const AppConfig& generate_context() {
    static constexpr AppConfig config{
        .product_name = "Tallowbrook",
        .executable_name = "tallowbrook",
        .version = "0.15.2",
        .identifier = "com.quillmer.tallowbrook",
        .description = "One window for every Claude Code console",
        .window = {.label = "main",
                   .page = "index.html",
                   .title = "Tallowbrook",
                   .width = 1320,
                   .height = 840,
                   .min_width = 760,
                   .min_height = 480},
        // The update server and its key arrive with the updater; the settings are carried already.
        .update_endpoint = "https://updates.quillmer.invalid/downloads/tallowbrook/current/latest.json",
        .update_public_key = "",
    };
    return config;
}
