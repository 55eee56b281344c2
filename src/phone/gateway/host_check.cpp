// The Host guard and the Origin test: only requests addressed to this computer's own names are served,
// whatever page a browser was made to send them from.
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "phone/gateway/gateway_routes.hpp"
#include "phone/pairing/address.hpp"
#include "phone/shared/gateway_shared.hpp"

namespace {

// The text after the first "://" up to the next "://" or the end; empty without one.
std::string after_scheme(std::string_view text) {
    size_t start = text.find("://");
    if (start == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(start + 3);
    return std::string(rest.substr(0, rest.find("://")));
}

} // namespace

bool gateway_host_allowed(const GatewayContext& context, std::string_view raw) {
    std::string value = to_lower_ascii(trim_white_space(raw));
    if (value.empty())
        return false;
    std::string port = std::to_string(context.port.load());
    if (value == "127.0.0.1:" + port || value == "localhost:" + port || value == "[::1]:" + port)
        return true;
    std::string address = to_lower_ascii(context.shared->store.snapshot().address);
    if (address.find("://") == std::string::npos)
        return false;
    // A browser never sends a scheme's default port, so an address stored with one still matches.
    return after_scheme(without_default_port(address)) == value;
}

bool gateway_origin_allowed(const GatewayContext& context, const HttpHead& head) {
    std::string piece = after_scheme(head.header_text("Origin"));
    return !piece.empty() && gateway_host_allowed(context, piece);
}
