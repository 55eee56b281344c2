#pragma once

#include <string_view>

// What the application fixes at build time; one constant value, never changed at run time.
struct WindowConfig {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
};

struct AppConfig {
    std::string_view product_name;
    std::string_view executable_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
    WindowConfig window;
    std::string_view update_endpoint;   // the update manifest's https address
    std::string_view update_public_key; // Base64 of the minisign public-key file; empty: no updates
};

const AppConfig& generate_context();
