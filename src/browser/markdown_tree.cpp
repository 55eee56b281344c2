#include "browser/markdown_tree.hpp"

#include "core/text.hpp"

#include <cmark-gfm.h>
// The footnote label lives only in the node itself; the public interface has no reader for it.
#include <cmark-gfm/node.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<cmark_node*> nodes_of_type(cmark_node* document, cmark_node_type type) {
    std::vector<cmark_node*> found;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == type)
            found.push_back(node);
    }
    cmark_iter_free(iter);
    return found;
}

std::string_view chunk_text(const cmark_chunk& chunk) {
    return {reinterpret_cast<const char*>(chunk.data), static_cast<size_t>(chunk.len)};
}

// Moves the node's children into a custom node written as `enter` ... `exit`, which takes its place.
void wrap_in_custom(cmark_node* node, cmark_node_type custom_type, const std::string& enter,
                    const std::string& exit) {
    cmark_node* custom = cmark_node_new(custom_type);
    cmark_node_set_on_enter(custom, enter.c_str());
    cmark_node_set_on_exit(custom, exit.c_str());
    while (cmark_node* child = cmark_node_first_child(node)) {
        cmark_node_unlink(child);
        cmark_node_append_child(custom, child);
    }
    cmark_node_replace(node, custom);
    cmark_node_free(node);
}

const char* alert_kind(std::string_view marker) {
    static const std::pair<std::string_view, const char*> kinds[] = {
        {"[!NOTE]", "note"},       {"[!TIP]", "tip"},         {"[!IMPORTANT]", "important"},
        {"[!WARNING]", "warning"}, {"[!CAUTION]", "caution"},
    };
    for (const auto& [text, kind] : kinds)
        if (marker == text)
            return kind;
    return nullptr;
}

// The alert kind of a block quote, its marker line taken out of the first paragraph.
const char* take_alert_marker(cmark_node* quote) {
    cmark_node* paragraph = cmark_node_first_child(quote);
    if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH)
        return nullptr;
    cmark_node* marker = cmark_node_first_child(paragraph);
    if (!marker || cmark_node_get_type(marker) != CMARK_NODE_TEXT)
        return nullptr;
    const char* literal = cmark_node_get_literal(marker);
    const char* kind = alert_kind(literal ? literal : "");
    cmark_node* after = cmark_node_next(marker);
    if (!kind || (after && cmark_node_get_type(after) != CMARK_NODE_SOFTBREAK &&
                  cmark_node_get_type(after) != CMARK_NODE_LINEBREAK))
        return nullptr;
    if (after)
        cmark_node_free(after);
    cmark_node_free(marker);
    if (!cmark_node_first_child(paragraph))
        cmark_node_free(paragraph);
    return kind;
}

} // namespace

void mark_alerts(cmark_node* document) {
    cmark_consolidate_text_nodes(document);
    for (cmark_node* quote : nodes_of_type(document, CMARK_NODE_BLOCK_QUOTE))
        if (const char* kind = take_alert_marker(quote))
            wrap_in_custom(quote, CMARK_NODE_CUSTOM_BLOCK,
                           std::string("<blockquote class=\"markdown-alert-") + kind + "\">",
                           "</blockquote>");
}

void write_footnotes_as_links(cmark_node* document) {
    // References first: they read the label from their definition, which is replaced next.
    for (cmark_node* reference : nodes_of_type(document, CMARK_NODE_FOOTNOTE_REFERENCE)) {
        if (!reference->parent_footnote_def)
            continue;
        std::string label = html_escaped(chunk_text(reference->parent_footnote_def->as.literal));
        std::string shown = html_escaped(chunk_text(reference->as.literal));
        wrap_in_custom(reference, CMARK_NODE_CUSTOM_INLINE,
                       "<sup class=\"footnote-reference\"><a href=\"#" + label + "\">" + shown + "</a></sup>",
                       "");
    }
    // The library numbers the definitions in the order of their first reference and moves them, in
    // that order, to the end of the document.
    int number = 0;
    for (cmark_node* definition : nodes_of_type(document, CMARK_NODE_FOOTNOTE_DEFINITION)) {
        std::string label = html_escaped(chunk_text(definition->as.literal));
        wrap_in_custom(definition, CMARK_NODE_CUSTOM_BLOCK,
                       "<div class=\"footnote-definition\" id=\"" + label +
                           "\"><sup class=\"footnote-definition-label\">" + std::to_string(++number) +
                           "</sup>",
                       "</div>");
    }
}
