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
