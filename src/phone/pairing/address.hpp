#pragma once

#include <string>
#include <string_view>

// The usable form of the address phones open: scheme "://" host[:port], path, query and fragment
// dropped, a bare name taken as https, a scheme's default port (":443" for https, ":80" for http)
// dropped so the name equals what a browser sends as Host. "" when the text is not an http or https
// address whose host holds only ASCII letters, digits, "-" and ".".
std::string https_address_normalize(std::string_view text);

// The same without its scheme's default port: "https://pc.example:443" gives "https://pc.example".
std::string without_default_port(std::string_view address);

// Whether the address names this computer itself: a loopback host (127.0.0.0/8, ::1, "localhost" and
// names under ".localhost") or the unspecified one (0.0.0.0, ::), in any form curl reads. It answers
// here, but no phone can open it.
bool address_leads_here(std::string_view address);
