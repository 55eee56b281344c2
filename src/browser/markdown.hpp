#pragma once

#include <string>
#include <string_view>

// Markdown to an HTML fragment that a page may insert as it is: CommonMark with tables, footnotes,
// strikethrough, task lists, front matter and alerts, then the allow-list sanitiser, so raw HTML in
// the text comes out inert. Never fails; callers bound the size of what they pass.
std::string render_markdown(std::string_view markdown);
