#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <string>

// A Markdown file as read: at most its first 3 MiB, decoded, without a byte order mark.
struct ReadDocument {
    std::string text;
    uint64_t size = 0; // the whole file's length
    uint64_t modified_ms = 0;
    bool truncated = false;
};

struct DocRender {
    std::string html;
    uint64_t size = 0;
    uint64_t modified_ms = 0;
    bool truncated = false;
};

// `relative` is resolved inside `root`; only Markdown names are read.
Result<ReadDocument> docs_read_markdown(const std::string& root, const std::string& relative);
Result<DocRender> docs_render_html(const std::string& root, const std::string& relative);
Result<Json> docs_render_view(DocRender render);

// A picture inside `root` as a "data:" address, by its extension; at most 6 MiB.
Result<std::string> docs_image_body(const std::string& root, const std::string& relative);
