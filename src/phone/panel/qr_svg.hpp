#pragma once

#include "core/result.hpp"

#include <string>

// The QR code of `text` as an SVG document: error correction level M, a quiet zone of 4 modules,
// whole-pixel square modules at least 240 pixels across, black on white. The error is the
// encoder's refusal (a text too long for any QR code).
Result<std::string> qr_code_svg(const std::string& text);
