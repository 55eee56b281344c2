#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The browser push services a subscription may point to, each with all of its sub-domains:
// Google's Firebase Cloud Messaging, Mozilla's push service (two hosts), Apple's and Microsoft's.
inline constexpr std::array<std::string_view, 5> push_service_hosts = {
    "fcm.googleapis.com", "push.services.mozilla.com", "updates.push.services.mozilla.com",
    "web.push.apple.com", "notify.windows.com"};

// "https://" and the endpoint's host when the host is one of push_service_hosts or a sub-domain of
// one (compared byte for byte); none for anything else: another scheme, a user part, a port, white
// space, a control character or one of "[\]{}" anywhere in the text.
std::optional<std::string> push_endpoint_allowed(std::string_view endpoint);
