#pragma once

#include <string>
#include <string_view>

// The usable form of a phone address: scheme ("http" or "https"), "://", host and port, with path,
// query and fragment dropped and a bare host taken as https. The default port of the scheme is
// dropped, so the address equals the Host a browser sends. "" when the text is not usable.
std::string https_address_normalize(std::string_view text);
