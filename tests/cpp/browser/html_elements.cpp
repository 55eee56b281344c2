/*
 * Parses an HTML fragment with Gumbo and hands its contents back as plain values that tests can
 * compare. html_elements and html_text each parse the input anew, walk the tree recursively and
 * destroy it before returning, so their results own copies of names, attributes and text.
 * elements_named works on such a finished list and needs no parser.
 */
#include "html_elements.hpp"

#include <cstring>
#include <gumbo.h>

namespace {

// Joins the text of all descendants in document order. Any other node type, such as a comment,
// gives an empty string.
std::string text_of(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA)
        return node->v.text.text;
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return {};
    std::string text;
    for (unsigned i = 0; i < node->v.element.children.length; ++i)
        text += text_of(static_cast<const GumboNode*>(node->v.element.children.data[i]));
    return text;
}

void collect(const GumboNode* node, std::vector<HtmlElement>& out) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return;
    const GumboElement& element = node->v.element;
    HtmlElement item;
    if (element.tag == GUMBO_TAG_UNKNOWN) {
        // Gumbo has no name for a tag it does not know, so the name is cut out of the source text.
        // The call narrows the piece in place, hence the copy: <my-tag a="1"> becomes my-tag.
        GumboStringPiece piece = element.original_tag;
        gumbo_tag_from_original_text(&piece);
        item.name.assign(piece.data, piece.length);
    } else {
        item.name = gumbo_normalized_tagname(element.tag);
    }
    item.space = element.tag_namespace == GUMBO_NAMESPACE_SVG      ? "svg"
                 : element.tag_namespace == GUMBO_NAMESPACE_MATHML ? "math"
                                                                   : "html";
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        item.attributes[attribute->name] = attribute->value;
    }
    // Text is gathered anew for each level: <p>a<b>c</b></p> gives "ac" for p and "c" for b.
    item.text = text_of(node);
    out.push_back(item);
    for (unsigned i = 0; i < element.children.length; ++i)
        collect(static_cast<const GumboNode*>(element.children.data[i]), out);
}

GumboOutput* parse(const std::string& html) {
    GumboOptions options = kGumboDefaultOptions;
    // Parsed as if inside a div, the fragment's nodes hang directly below the root, which
    // html_elements therefore skips.
    options.fragment_context = GUMBO_TAG_DIV;
    return gumbo_parse_with_options(&options, html.data(), html.size());
}

} // namespace

std::vector<HtmlElement> html_elements(const std::string& html) {
    GumboOutput* output = parse(html);
    std::vector<HtmlElement> all;
    for (unsigned i = 0; i < output->root->v.element.children.length; ++i)
        collect(static_cast<const GumboNode*>(output->root->v.element.children.data[i]), all);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return all;
}

std::vector<HtmlElement> elements_named(const std::vector<HtmlElement>& all, const std::string& name) {
    std::vector<HtmlElement> found;
    for (const HtmlElement& element : all)
        if (element.name == name)
            found.push_back(element);
    return found;
}

std::string html_text(const std::string& html) {
    GumboOutput* output = parse(html);
    std::string text = text_of(output->root);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return text;
}
