#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

// A picture a tool returned to Claude, ready to show.
struct SessionImage {
    uint64_t ms = 0;  // the time of the record holding the tool result
    std::string tool; // the tool that returned it; empty when its call is not in the tail
    std::string url;  // "data:<media type>;base64,<data>"
};

Json session_image_to_json(const SessionImage& image);

// The newest pictures inside tool results in the session's transcript tail, newest first: `limit`
// of them (8 when not given, at most 24). Only PNG, JPEG, GIF and WebP data in the Base64 alphabet
// is taken, so the URL can carry nothing else to the page.
std::vector<SessionImage> session_media(const std::string& session, std::optional<uint32_t> limit);
