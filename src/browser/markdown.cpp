#include "browser/markdown.hpp"

#include "browser/markdown_tree.hpp"
#include "browser/sanitize.hpp"
#include "core/text.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Raw HTML must reach the sanitiser; table alignment comes as `style`, which the sanitiser drops.
constexpr int parse_options = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES |
                              CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES | CMARK_OPT_VALIDATE_UTF8;

// Browsers stop nesting at this depth too; deeper text is shown as it is written.
constexpr size_t max_nesting = 512;

bool is_line(std::string_view line, std::string_view marker) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line == marker;
}

// A metadata block at the very top: a line "---", then lines up to one of "---" or "...". Without a
// closing line the text is left as it is.
std::string_view without_front_matter(std::string_view text) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos || !is_line(text.substr(0, end), "---"))
        return text;
    for (size_t at = end + 1; at < text.size();) {
        size_t next = text.find('\n', at);
        std::string_view line =
            text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        if (is_line(line, "---") || is_line(line, "..."))
            return next == std::string_view::npos ? std::string_view() : text.substr(next + 1);
        if (next == std::string_view::npos)
            break;
        at = next + 1;
    }
    return text;
}

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

} // namespace

std::string render_markdown(std::string_view markdown) {
    static std::once_flag registered;
    std::call_once(registered, cmark_gfm_core_extensions_ensure_registered);

    std::string_view body = without_front_matter(markdown);
    if (body.empty())
        return {};
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(parse_options));
    for (const char* name : {"table", "strikethrough", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    cmark_parser_feed(parser.get(), body.data(), body.size());
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));

    mark_alerts(document.get());
    write_footnotes_as_links(document.get());

    char* html =
        cmark_render_html(document.get(), parse_options, cmark_parser_get_syntax_extensions(parser.get()));
    std::string_view written = html ? html : "";
    std::string sanitized = html_may_nest_deeper_than(written, max_nesting)
                                ? "<pre>" + html_escaped(markdown) + "</pre>"
                                : sanitize_html(written, markdown_sanitizer());
    std::free(html);
    return sanitized;
}
