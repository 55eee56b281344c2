/*
 * Reads a single Markdown document or picture below a root and prepares it for display. Both
 * readers first judge the name by its extension, then resolve the path inside the root, and only
 * then touch the file; the first step that fails ends the request with its error. Markdown goes
 * from docs_read_markdown through docs_render_html to docs_render_view, while a picture becomes a
 * base64 text in one step.
 */
#include "browser/doc_reading.hpp"

#include "browser/doc_roots.hpp"
#include "browser/markdown.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/inside_root.hpp"

#include <map>

namespace {

constexpr uint64_t markdown_limit = 3 * 1024 * 1024;
constexpr uint64_t picture_limit = 6 * 1024 * 1024;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Without a dot the result is empty, which picture_type does not know. Given a whole path, a dot
// in a folder name does no harm: "a.png/readme" gives "png/readme", which matches no type.
std::string extension_of(std::string_view path) {
    size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string() : to_lower_ascii(path.substr(dot + 1));
}

const char* picture_type(const std::string& extension) {
    static const std::map<std::string, const char*, std::less<>> types = {
        {"jpeg", "image/jpeg"},   {"jpg", "image/jpeg"},  {"png", "image/png"},
        {"gif", "image/gif"},     {"webp", "image/webp"}, {"avif", "image/avif"},
        {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},   {"ico", "image/x-icon"}};
    auto found = types.find(extension);
    return found == types.end() ? nullptr : found->second;
}

} // namespace

Result<ReadDocument> docs_read_markdown(const std::string& root, const std::string& relative) {
    if (!is_markdown_name(relative))
        return fail("not a Markdown file");
    std::string path = TRY(resolve_inside_root(root, relative));
    FileFacts facts = TRY(file_facts(path));
    std::string bytes = TRY(read_file_prefix(path, markdown_limit));
    ReadDocument document;
    // The size limit may cut a character in half; decoding replaces such bytes, so the text stays
    // valid UTF-8.
    document.text = utf8_lossy(bytes);
    if (document.text.starts_with(byte_order_mark))
        document.text.erase(0, byte_order_mark.size());
    document.size = facts.size;
    document.modified_ms = facts.modified_ms;
    // Exactly 3 MiB still counts as complete.
    document.truncated = facts.size > markdown_limit;
    return document;
}

Result<DocRender> docs_render_html(const std::string& root, const std::string& relative) {
    ReadDocument document = TRY(docs_read_markdown(root, relative));
    return DocRender{render_markdown(document.text), document.size, document.modified_ms, document.truncated};
}

Result<Json> docs_render_view(DocRender render) {
    return Json{{"html", std::move(render.html)},
                {"size", render.size},
                {"modified_ms", render.modified_ms},
                {"truncated", render.truncated}};
}

Result<std::string> docs_image_body(const std::string& root, const std::string& relative) {
    const char* type = picture_type(extension_of(relative));
    if (!type)
        return fail("not a picture");
    std::string path = TRY(resolve_inside_root(root, relative));
    FileFacts facts = TRY(file_facts(path));
    // A picture is refused rather than cut like Markdown, since part of one is no use. The
    // division rounds down: 7,000,000 bytes are reported as 6 MB.
    if (facts.size > picture_limit)
        return fail("the picture is too large to show here (" + std::to_string(facts.size / (1024 * 1024)) +
                    " MB)");
    std::string bytes = TRY(read_file_prefix(path, picture_limit));
    return "data:" + std::string(type) + ";base64," + base64_encode(bytes);
}
