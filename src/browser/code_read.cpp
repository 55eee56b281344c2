/*
 * Reads one file below a root for display, or just its time and size. Both public functions
 * resolve the path inside the root before they look at the file. code_read then takes one of three
 * ways: a picture becomes a data URL, content with an early NUL byte is reported as binary without
 * its text, and the rest is decoded as text.
 */
#include "browser/code.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/inside_root.hpp"

#include <algorithm>
#include <optional>

namespace {

constexpr size_t CODE_READ_LIMIT = 5 * 1024 * 1024;
constexpr size_t CODE_BINARY_PROBE = 8000;

// Pictures go by the extension of the path as the page sent it.
std::optional<std::string_view> picture_mime(std::string_view path) {
    // The dot is looked for in the last component only, so "v1.2/readme" has no extension.
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string extension = to_lower_ascii(name.substr(dot + 1));
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},  {"gif", "image/gif"},
        {"webp", "image/webp"}, {"bmp", "image/bmp"},  {"ico", "image/x-icon"}, {"svg", "image/svg+xml"}};
    for (const auto& [known, mime] : types)
        if (extension == known)
            return mime;
    return std::nullopt;
}

Json file_value(const std::string& path, std::string text, const FileFacts& facts, bool truncated,
                bool binary, Json image) {
    return Json{{"path", path},
                {"text", std::move(text)},
                {"size", facts.size},
                {"modified_ms", facts.modified_ms},
                {"truncated", truncated},
                {"binary", binary},
                {"image", std::move(image)}};
}

} // namespace

Result<Json> code_read(const std::string& root, const std::string& path) {
    std::string full = TRY(resolve_inside_root(root, path));
    FileFacts facts = TRY(file_facts(full));
    if (facts.is_folder)
        return fail("that is a folder");
    // At most 5 MiB are read, however large the file is.
    std::string bytes = TRY(read_file_prefix(full, std::min<uint64_t>(facts.size, CODE_READ_LIMIT)));

    // Pictures are picked out before the NUL test, so an SVG, which is text, is also sent as an
    // image.
    if (std::optional<std::string_view> mime = picture_mime(path)) {
        Json image = nullptr;
        // A picture over the limit was read only in part and could not be shown, so its image
        // stays null.
        if (facts.size <= CODE_READ_LIMIT)
            image = "data:" + std::string(*mime) + ";base64," + base64_encode(bytes);
        return file_value(path, "", facts, false, true, std::move(image));
    }
    // Only the first 8000 bytes are searched; a NUL further on leaves the file as text.
    if (std::string_view(bytes).substr(0, CODE_BINARY_PROBE).find('\0') != std::string_view::npos)
        return file_value(path, "", facts, false, true, nullptr);

    std::string text = utf8_lossy(bytes);
    // The byte order mark is dropped from the text, but `size` still counts its three bytes.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return file_value(path, std::move(text), facts, facts.size > CODE_READ_LIMIT, false, nullptr);
}

Result<Json> code_stat(const std::string& root, const std::string& path) {
    std::string full = TRY(resolve_inside_root(root, path));
    FileFacts facts = TRY(file_facts(full));
    // A pair of time and size, which can show that a file changed without reading it. Folders are
    // not refused here, unlike in code_read.
    return Json::array({facts.modified_ms, facts.size});
}
