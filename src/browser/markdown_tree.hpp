#pragma once

struct cmark_node;

// Changes to the parsed Markdown before it is written, for what the library writes otherwise.

// A block quote whose first line is "[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]" or
// "[!CAUTION]" becomes a block quote of class "markdown-alert-<kind>" without that line.
void mark_alerts(cmark_node* document);

// A footnote reference becomes <sup class="footnote-reference"><a href="#label">n</a></sup>, a
// definition <div class="footnote-definition" id="label"> beginning with
// <sup class="footnote-definition-label">n</sup>.
void write_footnotes_as_links(cmark_node* document);
