#pragma once

#include "core/result.hpp"

#include <optional>
#include <string>
#include <string_view>

// One release as the update manifest describes it, for this machine.
struct Release {
    std::string version;
    std::string date;      // RFC 3339
    std::string notes;     // Markdown
    std::string url;       // the package, https
    std::string signature; // the package's .minisig text
};

inline constexpr size_t manifest_limit = 64 * 1024;

// This machine's key in the manifest's packages: "linux-" and the machine (`uname -m`).
std::string package_target();

// Reads the manifest {"version", "date", "notes", "packages": {target: {"url", "signature"}}}. None when
// it lists no package for `target`; the error says what is wrong with it.
Result<std::optional<Release>> read_manifest(std::string_view text, std::string_view target);
