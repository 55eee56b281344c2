/*
 * Reduces address text to scheme, host and port, or to an empty string as soon as a part does not
 * hold up. The text is trimmed and given a scheme if it has none, then cut at the first "#", "/"
 * or "?", and host and port are checked separately.
 */
#include "phone/address.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <optional>

namespace {

// Brackets and "@" are not accepted, so IPv6 literals and addresses with a user name come out as
// "".
bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A decimal port from 0 to 65535, one leading "+" allowed.
std::optional<unsigned> port_number(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        // Checking after each digit keeps the value at 655359 or less, so a long run of digits
        // cannot overflow.
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::string https_address_normalize(std::string_view input) {
    std::string text = trim(input);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    if (text.empty())
        return "";
    if (text.find("://") == std::string::npos)
        text = "https://" + text;
    size_t split = text.find("://");
    std::string scheme = text.substr(0, split);
    std::string rest = text.substr(split + 3);
    std::string authority = rest.substr(0, rest.find_first_of("#/?"));

    size_t colon = authority.find(':');
    std::string host = authority.substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char))
        return "";
    if (scheme != "http" && scheme != "https")
        return "";
    if (colon != std::string::npos) {
        auto port = port_number(std::string_view(authority).substr(colon + 1));
        if (!port)
            return "";
        if (*port == (scheme == "https" ? 443u : 80u))
            authority = host;
    }
    return scheme + "://" + authority;
}
