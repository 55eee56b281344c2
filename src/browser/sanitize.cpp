/*
 * Parses HTML with Gumbo and writes it anew from the tree, with the elements and attributes that a
 * SanitizerConfig lets through. sanitize_html runs the parser and gives its root to Writer, which
 * walks the nodes, escapes the text and puts each attribute through kept_value. markdown_sanitizer
 * holds the configuration for rendered Markdown, and markdown_attribute_filter narrows the values
 * of attributes already allowed. html_may_nest_deeper_than works apart from the parser, on the raw
 * text, so that render_markdown can refuse deep nesting before a tree is built.
 */
#include "browser/sanitize.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <gumbo.h>

namespace {

// These have no content and no end tag. The writer therefore writes no closing tag for them, and
// the depth scan does not count them as open.
bool is_void_element(std::string_view name) {
    static const SanitizerConfig::Names voids = {"area", "br",   "col",   "embed",  "hr",    "img", "input",
                                                 "link", "meta", "param", "source", "track", "wbr"};
    return voids.contains(name);
}

// The address as a browser reads it: tabs and line breaks anywhere dropped, controls and blanks at
// both ends trimmed. Then its scheme, when it has one.
std::optional<std::string> url_scheme(std::string_view value) {
    std::string cleaned;
    for (char c : value)
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned.push_back(c);
    size_t begin = 0;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // trimmed as controls.
    while (begin < cleaned.size() && static_cast<unsigned char>(cleaned[begin]) <= 0x20)
        ++begin;
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A scheme begins with a letter, so "/page", "#top" and an empty address have none.
    if (begin == cleaned.size() || !is_alpha(cleaned[begin]))
        return std::nullopt;
    size_t end = begin + 1;
    while (end < cleaned.size() && (is_alpha(cleaned[end]) || (cleaned[end] >= '0' && cleaned[end] <= '9') ||
                                    cleaned[end] == '+' || cleaned[end] == '-' || cleaned[end] == '.'))
        ++end;
    // The first character that cannot belong to a scheme must be the colon: "mailto:x" gives
    // "mailto", while "docs/a:b" has no scheme because the slash comes first.
    if (end == cleaned.size() || cleaned[end] != ':')
        return std::nullopt;
    return to_lower_ascii(std::string_view(cleaned).substr(begin, end - begin));
}

// The parser has no normalised name for a tag it does not know, so the name is cut from the source
// text. Lower case makes it comparable with the configured names.
std::string element_name(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return to_lower_ascii(std::string_view(piece.data, piece.length));
}

// Writes nodes to out_ in document order. It holds references to the configuration and the output,
// and both must outlive it.
class Writer {
public:
    Writer(const SanitizerConfig& config, std::string& out) : config_(config), out_(out) {}

    // The parent must be an element, since its children are read without a test of its type. Its
    // own tags are not written.
    void write_children(const GumboNode& parent) {
        // An explicit stack: hostile input may nest deeper than the thread's stack would allow.
        struct Frame {
            const GumboVector* children;
            unsigned next;
            std::string close; // the end tag written when the frame is done
        };
        std::vector<Frame> stack;
        stack.push_back({&parent.v.element.children, 0, {}});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // The end tag is written here, once all children are done; it is empty for an element
            // whose tags were dropped.
            if (frame.next == frame.children->length) {
                out_ += frame.close;
                stack.pop_back();
                continue;
            }
            // next is advanced now because the push at the end of the loop may move the stack's
            // memory, after which frame must not be used.
            const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
            if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
                node->type == GUMBO_NODE_CDATA) {
                write_text(node->v.text.text);
                continue;
            }
            if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
                continue; // comments
            const GumboElement& element = node->v.element;
            std::string name = element_name(element);
            // Tested before anything else about the element, so its text and children go with it,
            // whatever its namespace.
            if (config_.removed_with_content.contains(name))
                continue;
            // An element that is not kept loses its tags alone: its children are still visited, so
            // <font>red</font> leaves "red". Templates and elements of SVG or MathML are treated
            // the same way.
            bool kept = node->type == GUMBO_NODE_ELEMENT && element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                        config_.elements.contains(name);
            std::string close;
            if (kept) {
                write_start_tag(name, element);
                if (is_void_element(name))
                    continue;
                close = "</" + name + ">";
            }
            stack.push_back({&element.children, 0, std::move(close)});
        }
    }

private:
    void write_text(std::string_view text) {
        // The parser drops a line break right after <pre>: one more keeps the text's own.
        if (after_pre_ && !text.empty() && text.front() == '\n')
            out_.push_back('\n');
        // Cleared by every text, so a line break at the start of a later one is not doubled.
        after_pre_ = false;
        append_html_escaped(out_, text);
    }

    // Double quotes are used whatever the source had, so append_html_escaped has to escape a
    // double quote inside the value.
    void write_attribute(std::string_view name, std::string_view value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        append_html_escaped(out_, value);
        out_ += '"';
    }

    bool allowed(std::string_view element, std::string_view attribute) const {
        if (config_.generic_attributes.contains(attribute))
            return true;
        auto found = config_.element_attributes.find(element);
        return found != config_.element_attributes.end() && found->second.contains(attribute);
    }

    // True for attributes that the configuration writes itself. The source's own value is dropped
    // then, because it would be written first, and browsers keep the first of two attributes with
    // the same name.
    bool is_set(std::string_view element, std::string_view attribute) const {
        auto found = config_.set_attributes.find(element);
        if (found == config_.set_attributes.end())
            return false;
        for (const auto& [name, value] : found->second)
            if (name == attribute)
                return true;
        return element == "a" && attribute == "rel" && !config_.link_rel.empty();
    }

    std::optional<std::string> kept_value(std::string_view element, std::string_view attribute,
                                          std::string_view value) const {
        if (!allowed(element, attribute) || is_set(element, attribute))
            return std::nullopt;
        if (attribute == "href" || attribute == "src") {
            // An address without a scheme, relative or a bare "#part", passes; one with a scheme
            // needs it on the list.
            auto scheme = url_scheme(value);
            if (scheme && !config_.url_schemes.contains(*scheme))
                return std::nullopt;
        }
        // The filter may change the value or drop the attribute by returning none. It runs before
        // the id prefix is added, so it sees the id as written.
        std::optional<std::string> result = config_.filter ? config_.filter(element, attribute, value)
                                                           : std::optional<std::string>(std::string(value));
        // With the prefix "user-content-", "notes" becomes "user-content-notes". An id that
        // already has it is left alone, so a second pass changes nothing.
        if (result && attribute == "id" && !config_.id_prefix.empty() &&
            !starts_with(*result, config_.id_prefix))
            result = config_.id_prefix + *result;
        return result;
    }

    // Attributes from the source come first in their own order, then the configured ones, then rel
    // for links.
    void write_start_tag(const std::string& name, const GumboElement& element) {
        out_ += '<';
        out_ += name;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            if (auto value = kept_value(name, attribute->name, attribute->value))
                write_attribute(attribute->name, *value);
        }
        if (auto set = config_.set_attributes.find(name); set != config_.set_attributes.end())
            for (const auto& [attribute, value] : set->second)
                write_attribute(attribute, value);
        if (name == "a" && !config_.link_rel.empty())
            write_attribute("rel", config_.link_rel);
        out_ += '>';
        // Set by every start tag, so in <pre><code> the inner tag clears it: the parser drops a
        // line break only when it follows <pre> directly.
        after_pre_ = name == "pre";
    }

    const SanitizerConfig& config_;
    std::string& out_;
    bool after_pre_ = false;
};

// Elements whose next sibling closes them, so they never nest by themselves.
bool closes_by_itself(std::string_view name) {
    // Without this list 600 items with no </li> would count as 600 levels, though they are
    // siblings.
    static const SanitizerConfig::Names names = {
        "p",       "li",    "dt",    "dd",    "rb", "rt", "rtc", "rp",   "option", "optgroup", "colgroup",
        "caption", "thead", "tbody", "tfoot", "tr", "td", "th",  "html", "head",   "body"};
    return names.contains(name);
}

bool is_tag_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// The index of the '>' that ends the tag starting at `at`, quoted attribute values skipped.
size_t tag_end(std::string_view html, size_t at) {
    // In <a title="1>2"> the first '>' lies inside quotes and is passed over. A tag that does not
    // end gives the length of the text, which also ends the caller's scan.
    char quote = 0;
    for (; at < html.size(); ++at) {
        char c = html[at];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    return html.size();
}

// '#' and '+' let names such as "language-c#" and "language-c++" through.
bool is_class_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
           c == '+' || c == '-' || c == '.' || c == '_';
}

// Keeps the words that begin with the prefix and have no other characters than the permitted ones:
// with "language-", the value "language-cpp wide" gives "language-cpp". When no word is left the
// whole attribute goes, not just its value.
std::optional<std::string> filter_classes(std::string_view value, std::string_view prefix) {
    std::vector<std::string> kept;
    size_t at = 0;
    auto is_blank = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
    while (at < value.size()) {
        while (at < value.size() && is_blank(value[at]))
            ++at;
        size_t end = at;
        while (end < value.size() && !is_blank(value[end]))
            ++end;
        std::string_view word = value.substr(at, end - at);
        bool valid = !word.empty() && starts_with(word, prefix);
        for (char c : word)
            valid = valid && is_class_word_char(c);
        if (valid)
            kept.emplace_back(word);
        at = end;
    }
    if (kept.empty())
        return std::nullopt;
    return join(kept, " ");
}

// One to five digits, then nothing, "%" or "px": "640", "50%" and "640px" pass, while "1.5",
// "10em" and "100000" do not.
bool is_picture_size(std::string_view value) {
    size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 5)
        return false;
    std::string_view rest = value.substr(digits);
    return rest.empty() || rest == "%" || rest == "px";
}

// An element named here may appear, but its attributes need an entry of their own below or among
// the generic ones.
SanitizerConfig build_markdown_sanitizer() {
    SanitizerConfig config;
    config.elements = {
        "a",          "abbr",   "acronym", "area",   "article", "aside",  "b",      "bdi",      "bdo",
        "blockquote", "br",     "caption", "center", "cite",    "code",   "col",    "colgroup", "data",
        "dd",         "del",    "details", "dfn",    "div",     "dl",     "dt",     "em",       "figcaption",
        "figure",     "footer", "h1",      "h2",     "h3",      "h4",     "h5",     "h6",       "header",
        "hgroup",     "hr",     "i",       "img",    "input",   "ins",    "kbd",    "li",       "map",
        "mark",       "nav",    "ol",      "p",      "pre",     "q",      "rp",     "rt",       "rtc",
        "ruby",       "s",      "samp",    "small",  "span",    "strike", "strong", "sub",      "summary",
        "sup",        "table",  "tbody",   "td",     "th",      "thead",  "time",   "tr",       "tt",
        "u",          "ul",     "var",     "wbr"};
    // Other unlisted elements leave their text behind; for these two it would show up as code in
    // the page.
    config.removed_with_content = {"script", "style"};
    config.generic_attributes = {"lang", "title", "id", "align"};
    const SanitizerConfig::Names cell = {"align", "char", "charoff"};
    // Takes the names by value, so cell itself stays unchanged for the entries that use it as it
    // is.
    auto with = [](SanitizerConfig::Names names, std::initializer_list<const char*> more) {
        for (const char* name : more)
            names.insert(name);
        return names;
    };
    config.element_attributes = {
        {"a", {"href", "hreflang"}},
        {"bdo", {"dir"}},
        {"blockquote", {"cite", "class"}},
        {"code", {"class"}},
        {"col", with(cell, {"span"})},
        {"colgroup", with(cell, {"span"})},
        {"del", {"cite", "datetime"}},
        {"div", {"class"}},
        {"hr", {"align", "size", "width"}},
        {"img", {"align", "alt", "height", "src", "width"}},
        {"input", {"checked"}},
        {"ins", {"cite", "datetime"}},
        {"ol", {"start"}},
        {"q", {"cite"}},
        {"sup", {"class"}},
        {"table", with(cell, {"summary"})},
        {"tbody", cell},
        {"td", with(cell, {"colspan", "headers", "rowspan"})},
        {"th", with(cell, {"colspan", "headers", "rowspan", "scope"})},
        {"thead", cell},
        {"tr", cell},
    };
    // Whatever kind of input the source asks for, a disabled checkbox comes out, which is what a
    // task list needs. From its own attributes it may keep "checked" and the generic ones.
    config.set_attributes = {{"input", {{"type", "checkbox"}, {"disabled", ""}}}};
    config.url_schemes = {"http", "https", "mailto"};
    config.link_rel = "noopener noreferrer";
    config.id_prefix = "user-content-";
    config.filter = markdown_attribute_filter;
    return config;
}

} // namespace

// Expects an attribute that the configuration already allows; what no rule here covers comes back
// unchanged, and the writer escapes it.
std::optional<std::string> markdown_attribute_filter(std::string_view element, std::string_view attribute,
                                                     std::string_view value) {
    if (attribute == "class") {
        // Each element has its own prefix. These match the classes mark_alerts and
        // write_footnotes_as_links write, so their markup survives the sanitiser.
        if (element == "blockquote")
            return filter_classes(value, "markdown-alert-");
        if (element == "code")
            return filter_classes(value, "language-");
        if (element == "div" || element == "sup")
            return filter_classes(value, "footnote-");
        return std::string(value);
    }
    if (attribute == "align") {
        // Compared in lower case but returned as written, so "CENTER" passes and stays in
        // capitals.
        std::string lower = to_lower_ascii(value);
        if (lower == "left" || lower == "right" || lower == "center")
            return std::string(value);
        return std::nullopt;
    }
    if (element == "img" && (attribute == "width" || attribute == "height"))
        return is_picture_size(value) ? std::optional<std::string>(std::string(value)) : std::nullopt;
    return std::string(value);
}

// Built on the first call, which the language makes thread-safe for a local static, and kept until
// the program ends, so the reference stays valid.
const SanitizerConfig& markdown_sanitizer() {
    static const SanitizerConfig config = build_markdown_sanitizer();
    return config;
}

// One pass over the text that stops as soon as the limit is passed. With a limit of 2, three
// nested <div> give true; with 3 they give false.
bool html_may_nest_deeper_than(std::string_view html, size_t limit) {
    // Open elements by name; an end tag closes up to the nearest one of its name, as the parser does,
    // and one that closes nothing changes nothing.
    std::vector<std::string> open;
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at)) {
        // Tags inside a comment do not count. A comment that is not closed takes the rest of the
        // text with it.
        if (html.substr(at, 4) == "<!--") {
            size_t end = html.find("-->", at + 4);
            at = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        bool closing = at + 1 < html.size() && html[at + 1] == '/';
        size_t name_at = at + (closing ? 2 : 1);
        // A '<' with no letter after it or after its slash is text, as in "a < b", so the search
        // moves on by one character.
        if (name_at >= html.size() || !is_alpha(html[name_at])) {
            ++at;
            continue;
        }
        size_t name_end = name_at;
        while (name_end < html.size() && is_tag_name_char(html[name_end]))
            ++name_end;
        std::string name = to_lower_ascii(html.substr(name_at, name_end - name_at));
        size_t end = tag_end(html, name_end);
        bool self_closing = end < html.size() && end > name_end && html[end - 1] == '/';
        at = end;
        if (closing) {
            // The search runs from the innermost element outwards: with div, span and b open,
            // </span> removes span and b. The base of the next reverse iterator is the forward
            // position of the element found.
            auto found = std::find(open.rbegin(), open.rend(), name);
            if (found != open.rend())
                open.erase(std::next(found).base(), open.end());
        } else if (!self_closing && !is_void_element(name) && !closes_by_itself(name)) {
            open.push_back(std::move(name));
            if (open.size() > limit)
                return true;
        }
    }
    return false;
}

std::string sanitize_html(std::string_view html, const SanitizerConfig& config) {
    GumboOptions options = kGumboDefaultOptions;
    // The text is parsed as if it stood inside a <div>, so it is read as body content and not as a
    // whole page.
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // Each recorded parse error copies the stack of open elements: deep hostile nesting would cost
    // time and memory by the square of its depth.
    options.max_errors = 0;
    // The tree keeps pointers into html, which element_name reads for unknown tags, so the text
    // must stay in place until the writing is done.
    GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
    std::string out;
    out.reserve(html.size());
    // A fragment's nodes are the children of the parser's own root element.
    if (parsed && parsed->root && parsed->root->type == GUMBO_NODE_ELEMENT)
        Writer(config, out).write_children(*parsed->root);
    // Freed after the writer has finished, since names and values are read straight from the tree,
    // and with the same options, which hold the deallocator.
    if (parsed)
        gumbo_destroy_output(&options, parsed);
    return out;
}
