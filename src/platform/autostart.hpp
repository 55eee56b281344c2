#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <string>

// Run at log-on through an XDG autostart entry `<identifier>.desktop` that starts the program
// with "--minimized".
struct AutostartEntry {
    std::string identifier; // file name without ".desktop"
    std::string name;       // the entry's Name
    std::filesystem::path program;
};

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart)/<identifier>.desktop
std::filesystem::path autostart_file(const std::string& identifier);

Result<void> autostart_enable(const AutostartEntry& entry);
Result<void> autostart_disable(const std::string& identifier);
bool autostart_is_enabled(const std::string& identifier);

// The entry's text; the program path is quoted as the desktop-entry rules ask.
std::string autostart_desktop_text(const AutostartEntry& entry);
