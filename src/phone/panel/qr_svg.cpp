/*
 * Encodes a text as a QR symbol and draws it as one SVG string, a white square under a single
 * black path. An exception from the encoder is turned into a failed Result at this boundary.
 */
#include "phone/panel/qr_svg.hpp"

#include <qrcodegen/qrcodegen.hpp>

#include <exception>
#include <optional>

namespace {

constexpr int quiet_zone = 4;
constexpr int min_pixels = 240;

// One path of horizontal runs of dark modules, in module units shifted by the quiet zone.
std::string dark_modules_path(const qrcodegen::QrCode& code) {
    std::string path;
    int size = code.getSize();
    for (int y = 0; y < size; ++y) {
        // The header has no step because the body moves x itself, by one past a light module or by
        // a whole run of dark ones.
        for (int x = 0; x < size;) {
            if (!code.getModule(x, y)) {
                ++x;
                continue;
            }
            int run = 1;
            while (x + run < size && code.getModule(x + run, y))
                ++run;
            // Seven dark modules from the top left corner give "M4,4h7v1h-7z".
            path += "M" + std::to_string(x + quiet_zone) + "," + std::to_string(y + quiet_zone) + "h" +
                    std::to_string(run) + "v1h-" + std::to_string(run) + "z";
            x += run;
        }
    }
    return path;
}

} // namespace

Result<std::string> qr_code_svg(const std::string& text) {
    using qrcodegen::QrCode;
    // QrCode has no default constructor, and the symbol must outlive the try block.
    std::optional<QrCode> code;
    try {
        // The level stays M: the library would otherwise raise it where the same size allows.
        code.emplace(QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(text.c_str()),
                                            QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1,
                                            false));
    } catch (const std::exception& refusal) {
        return fail(refusal.what());
    }
    int modules = code->getSize() + 2 * quiet_zone;
    // Rounds up so the image is not below the minimum: 21 modules make 29 units, (240 + 28) / 29 =
    // 9 pixels each, 261 across.
    int module_pixels = (min_pixels + modules - 1) / modules;
    std::string pixels = std::to_string(modules * module_pixels);
    std::string units = std::to_string(modules);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + pixels + "\" height=\"" +
           pixels + "\" viewBox=\"0 0 " + units + " " + units + "\" shape-rendering=\"crispEdges\">" +
           "<rect width=\"" + units + "\" height=\"" + units + "\" fill=\"#ffffff\"/>" + "<path d=\"" +
           dark_modules_path(*code) + "\" fill=\"#000000\"/></svg>";
}
