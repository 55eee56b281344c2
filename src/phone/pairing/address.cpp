/*
 * Turns address text into the form phones open, and tells whether an address points back at this
 * machine. Both work on the text alone: names are not looked up, and numeric hosts are parsed by
 * the socket library's conversion functions. Normalizing checks the host and port first and drops
 * a default port last, so text that fails a check gives an empty result.
 */
#include "phone/pairing/address.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

#include <cctype>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

bool host_text(std::string_view host) {
    if (host.empty())
        return false;
    // The unsigned type matters, because isalnum is undefined for negative values other than EOF.
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '-' && c != '.')
            return false;
    return true;
}

// A decimal port of 0 to 65535, one leading "+" allowed.
bool port_text(std::string_view port) {
    if (port.starts_with('+'))
        port.remove_prefix(1);
    // The cap of five digits also keeps the sum below from overflowing; 00080 passes and means 80.
    if (port.empty() || port.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// Expects text that port_text has accepted, since it checks neither digits nor length.
unsigned port_value(std::string_view port) {
    if (port.starts_with('+'))
        port.remove_prefix(1);
    unsigned value = 0;
    for (char c : port)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

// The host of scheme "://" authority, without user info and port, an IPv6 literal without its brackets.
std::string_view address_host(std::string_view address) {
    size_t start = address.find("://");
    if (start == std::string_view::npos)
        return {};
    std::string_view authority = address.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // Must come before the cut at the first colon, which would split an IPv6 literal: [::1]:8443
    // gives ::1 here.
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        return close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool ipv4_leads_here(uint32_t host_order) { return (host_order >> 24) == 127 || host_order == 0; }

} // namespace

bool address_leads_here(std::string_view address) {
    std::string host = to_lower_ascii(address_host(address));
    // A trailing dot only marks a name as fully qualified, so the host stays the same.
    while (host.ends_with('.'))
        host.pop_back();
    if (host == "localhost" || host.ends_with(".localhost"))
        return true;
    // inet_aton reads the short forms curl accepts too: 127.1, 0x7f000001, 2130706433.
    in_addr v4{};
    if (::inet_aton(host.c_str(), &v4) == 1)
        return ipv4_leads_here(ntohl(v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        const uint8_t* b = v6.s6_addr + 12;
        // The casts keep a first byte of 128 or more from overflowing a signed int when shifted by
        // 24.
        return ipv4_leads_here(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    }
    return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6);
}

std::string without_default_port(std::string_view address) {
    size_t scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(address);
    std::string scheme = to_lower_ascii(address.substr(0, scheme_end));
    size_t colon = address.rfind(':');
    // Without a port, the last colon found can be the one in the scheme separator.
    if (colon <= scheme_end)
        return std::string(address);
    std::string_view port = address.substr(colon + 1);
    // A path after the port or the tail of a bracketed IPv6 literal fails this test too, and the
    // address stays as it was.
    if (!port_text(port))
        return std::string(address);
    unsigned standard = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
    if (standard == 0 || port_value(port) != standard)
        return std::string(address);
    return std::string(address.substr(0, colon));
}

std::string https_address_normalize(std::string_view raw) {
    std::string text = trim_white_space(raw);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    if (text.empty())
        return "";
    // Text that was only a scheme and slashes has lost the slashes by now. It gets a second scheme
    // here and is then refused for its empty port.
    if (text.find("://") == std::string::npos)
        text = "https://" + text;
    size_t split = text.find("://");
    std::string scheme = text.substr(0, split);
    std::string rest = text.substr(split + 3);
    std::string authority = rest.substr(0, rest.find_first_of("#/?"));
    size_t colon = authority.find(':');
    std::string_view host = std::string_view(authority).substr(0, colon);
    // Brackets fail here, so IPv6 literals are refused. User info fails here too or, if it holds a
    // colon, in the port check.
    if (!host_text(host))
        return "";
    if (colon != std::string::npos && !port_text(std::string_view(authority).substr(colon + 1)))
        return "";
    if (scheme != "http" && scheme != "https")
        return "";
    return without_default_port(scheme + "://" + authority);
}
