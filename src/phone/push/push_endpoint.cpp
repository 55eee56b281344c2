/*
 * Reduces a subscription's address to scheme and host, and only for hosts on a fixed list. The
 * whole text is screened before it is taken apart, so characters in the path can refuse it too.
 */
#include "phone/push/push_endpoint.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace {

bool refused_character(uint32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_white_space_char(c) || c == '[' || c == '\\' ||
           c == ']' || c == '{' || c == '}';
}

bool any_refused_character(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        CodePoint point = code_point_at(text, at);
        if (refused_character(point.value))
            return true;
        at += point.length;
    }
    return false;
}

} // namespace

std::optional<std::string> push_endpoint_allowed(std::string_view endpoint) {
    constexpr std::string_view scheme = "https://";
    if (!is_valid_utf8(endpoint) || any_refused_character(endpoint) || !starts_with(endpoint, scheme))
        return std::nullopt;
    std::string_view rest = endpoint.substr(scheme.size());
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.find_first_of("@:") != std::string_view::npos)
        return std::nullopt;
    // The dot before the suffix is required: "a.notify.windows.com" passes, "xnotify.windows.com"
    // does not. The size test comes first, as it keeps the index from dropping below zero.
    for (std::string_view service : push_service_hosts)
        if (host == service || (host.size() > service.size() && ends_with(host, service) &&
                                host[host.size() - service.size() - 1] == '.'))
            return std::string(scheme) + std::string(host);
    return std::nullopt;
}
