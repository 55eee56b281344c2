/*
 * Encodes a text as a QR code and draws it as an SVG: one black path on a white square, scaled by
 * a whole number.
 */
#include "phone/panel.hpp"

#include <qrcodegen/qrcodegen.hpp>

#include <exception>

Result<std::string> qr_code_svg(const std::string& text) {
    // The blank border, in modules, that scanners need on each side.
    constexpr int quiet = 4;
    constexpr int least_width = 240;
    std::optional<qrcodegen::QrCode> code;
    try {
        // Throws when the text is too long for the largest QR code.
        code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    } catch (const std::exception& refused) {
        return fail(refused.what());
    }
    int modules = code->getSize() + 2 * quiet;
    // Rounds up so that the width reaches least_width: 21 modules plus the border make 29, (240 +
    // 28) / 29 gives 9, and 29 * 9 is 261.
    int scale = std::max(1, (least_width + modules - 1) / modules);
    int width = modules * scale;
    std::string size = std::to_string(width);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
                      "\" viewBox=\"0 0 " + size + " " + size + "\" shape-rendering=\"crispEdges\">" +
                      "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/><path fill=\"#000000\" d=\"";
    std::string cell = std::to_string(scale);
    for (int y = 0; y < code->getSize(); y++)
        for (int x = 0; x < code->getSize(); x++)
            if (code->getModule(x, y))
                svg += "M" + std::to_string((x + quiet) * scale) + " " + std::to_string((y + quiet) * scale) +
                       "h" + cell + "v" + cell + "h-" + cell + "z";
    return svg + "\"/></svg>";
}
