#include "phone/pairing/address.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

#include <cctype>

namespace {

bool host_text(std::string_view host) {
    if (host.empty())
        return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '-' && c != '.')
            return false;
    return true;
}

// A decimal port of 0 to 65535, one leading "+" allowed.
bool port_text(std::string_view port) {
    if (port.starts_with('+'))
        port.remove_prefix(1);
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

unsigned port_value(std::string_view port) {
    if (port.starts_with('+'))
        port.remove_prefix(1);
    unsigned value = 0;
    for (char c : port)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

} // namespace

std::string without_default_port(std::string_view address) {
    size_t scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(address);
    std::string scheme = to_lower_ascii(address.substr(0, scheme_end));
    size_t colon = address.rfind(':');
    if (colon <= scheme_end)
        return std::string(address);
    std::string_view port = address.substr(colon + 1);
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
    if (text.find("://") == std::string::npos)
        text = "https://" + text;
    size_t split = text.find("://");
    std::string scheme = text.substr(0, split);
    std::string rest = text.substr(split + 3);
    std::string authority = rest.substr(0, rest.find_first_of("#/?"));
    size_t colon = authority.find(':');
    std::string_view host = std::string_view(authority).substr(0, colon);
    if (!host_text(host))
        return "";
    if (colon != std::string::npos && !port_text(std::string_view(authority).substr(colon + 1)))
        return "";
    if (scheme != "http" && scheme != "https")
        return "";
    return without_default_port(scheme + "://" + authority);
}
