// render_markdown: the writer's forms the pages rely on and the sanitiser's lists and filter.
#include "browser/markdown.hpp"
#include "html_elements.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Elements = std::vector<HtmlElement>;

std::string attribute(const HtmlElement& element, const std::string& name) {
    auto found = element.attributes.find(name);
    return found == element.attributes.end() ? "<none>" : found->second;
}

bool has(const HtmlElement& element, const std::string& name) { return element.attributes.contains(name); }

// A count other than one is recorded as a failure but does not stop the test. With no match a
// placeholder named "<missing>" comes back, so callers can read its fields without a check; with
// several matches the first is used.
HtmlElement only(const Elements& all, const std::string& name) {
    Elements found = elements_named(all, name);
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? HtmlElement{"<missing>", "", {}, ""} : found.front();
}

TEST(RenderMarkdown, WritesTheFormsThePagesRelyOn) {
    struct Case {
        const char* what;
        std::string markdown;
        // Each check gets the parsed elements and the raw HTML, because some things, such as
        // comments, leave no trace in the element list.
        std::function<void(const Elements&, const std::string& html)> check;
    };
    const Case cases[] = {
        {"empty text", "", [](const Elements&, const std::string& html) { EXPECT_EQ(html, ""); }},
        {"single and double tildes", "~a~ and ~~b~~",
         [](const Elements& all, const std::string&) {
             Elements dels = elements_named(all, "del");
             // An ASSERT inside a lambda returns from that lambda alone. Here it guards the
             // indexing below, and the loop still goes on to the next case.
             ASSERT_EQ(dels.size(), 2u);
             EXPECT_EQ(dels[0].text, "a");
             EXPECT_EQ(dels[1].text, "b");
         }},
        {"front matter", "---\ntitle: Plan\ntags: [a]\n---\n# Plan\n",
         [](const Elements& all, const std::string& html) {
             EXPECT_EQ(html.find("title"), std::string::npos) << html;
             EXPECT_EQ(only(all, "h1").text, "Plan");
             // Read as Markdown, the opening --- would become a rule, so the absence of hr shows
             // that the block was taken out as a whole.
             EXPECT_TRUE(elements_named(all, "hr").empty());
         }},
        {"front matter closed by dots", "---\na: 1\n...\nrest\n",
         [](const Elements& all, const std::string&) { EXPECT_EQ(only(all, "p").text, "rest"); }},
        {"task list", "- [ ] open\n- [x] done\n",
         [](const Elements& all, const std::string&) {
             Elements boxes = elements_named(all, "input");
             ASSERT_EQ(boxes.size(), 2u);
             for (const HtmlElement& box : boxes) {
                 EXPECT_EQ(attribute(box, "type"), "checkbox");
                 EXPECT_EQ(attribute(box, "disabled"), "");
             }
             EXPECT_FALSE(has(boxes[0], "checked"));
             EXPECT_TRUE(has(boxes[1], "checked"));
         }},
        {"raw input of another type", R"(<input type="text" value="v" name="n" title="t" checked>)",
         [](const Elements& all, const std::string&) {
             HtmlElement box = only(all, "input");
             // The whole map is compared, so a single extra attribute fails the case: value and
             // name must be gone, type must have turned from text into checkbox, and disabled must
             // have been added, while title and checked stay.
             EXPECT_EQ(box.attributes,
                       (std::map<std::string, std::string>{
                           {"checked", ""}, {"disabled", ""}, {"title", "t"}, {"type", "checkbox"}}));
         }},
        {"script, style, font, form, comment",
         "<div><script>evil()</script><style>p{}</style><font>kept</font><form>also</form><!-- note "
         "--></div>",
         [](const Elements& all, const std::string& html) {
             // script and style vanish together with their content, whereas font and form lose
             // just their tags, which leaves "kept" and "also" side by side.
             EXPECT_EQ(only(all, "div").text, "keptalso");
             EXPECT_EQ(html.find("note"), std::string::npos);
         }},
        {"link schemes",
         "[a](https://e.com/x) [b](ftp://e.com) [c](javascript:alert(1)) [d](docs/a.md) [e](#part)",
         [](const Elements& all, const std::string&) {
             Elements links = elements_named(all, "a");
             ASSERT_EQ(links.size(), 5u);
             EXPECT_EQ(attribute(links[0], "href"), "https://e.com/x");
             // A link with a refused scheme loses its href but stays an a element with its text,
             // so the count of five above still holds.
             EXPECT_EQ(attribute(links[1], "href"), "<none>");
             EXPECT_EQ(links[1].text, "b");
             EXPECT_EQ(attribute(links[2], "href"), "<none>");
             EXPECT_EQ(attribute(links[3], "href"), "docs/a.md");
             EXPECT_EQ(attribute(links[4], "href"), "#part");
             // rel is expected on the links without an href too.
             for (const HtmlElement& link : links)
                 EXPECT_EQ(attribute(link, "rel"), "noopener noreferrer");
         }},
        {"align", R"(<p align="CENTER">a</p><p align="middle">b</p>)",
         [](const Elements& all, const std::string&) {
             Elements paragraphs = elements_named(all, "p");
             ASSERT_EQ(paragraphs.size(), 2u);
             // The value is matched without regard to case yet kept as it was written, so CENTER
             // survives in capitals. The word middle is not accepted and the attribute goes.
             EXPECT_EQ(attribute(paragraphs[0], "align"), "CENTER");
             EXPECT_FALSE(has(paragraphs[1], "align"));
         }},
        {"picture sizes",
         R"(<img src="a.png" width="120" height="50%"><img src="b.png" width="64px" height="120.5">)"
         R"(<img src="c.png" width="1000000" height="64PX"><img src="d.png" width="" height="-1">)",
         [](const Elements& all, const std::string&) {
             Elements pictures = elements_named(all, "img");
             ASSERT_EQ(pictures.size(), 4u);
             // Accepted here are whole numbers, alone or followed by % or a lowercase px. Each
             // attribute is judged by itself: the second picture keeps width 64px and loses height
             // 120.5.
             EXPECT_EQ(attribute(pictures[0], "width"), "120");
             EXPECT_EQ(attribute(pictures[0], "height"), "50%");
             EXPECT_EQ(attribute(pictures[1], "width"), "64px");
             EXPECT_FALSE(has(pictures[1], "height"));
             // Refused in the last two pictures are a seven-digit number, an uppercase PX, an
             // empty value and a negative one.
             for (size_t i = 2; i < 4; ++i)
                 EXPECT_FALSE(has(pictures[i], "width") || has(pictures[i], "height")) << i;
         }},
        {"classes",
         "```diff\n-a\n```\n\n<code class=\"language-js hljs\">x</code>\n\n<blockquote "
         "class=\"note\">q</blockquote>",
         [](const Elements& all, const std::string&) {
             Elements codes = elements_named(all, "code");
             ASSERT_EQ(codes.size(), 2u);
             // Of the classes in the input, the one starting with language- stays: "language-js
             // hljs" shrinks to "language-js", and the blockquote, left with no class, loses the
             // attribute altogether.
             EXPECT_EQ(attribute(codes[0], "class"), "language-diff");
             EXPECT_EQ(attribute(codes[1], "class"), "language-js");
             EXPECT_FALSE(has(only(all, "blockquote"), "class"));
         }},
        {"ids", R"(<span id="intro">a</span><span id="user-content-kept">b</span>)",
         [](const Elements& all, const std::string&) {
             Elements spans = elements_named(all, "span");
             ASSERT_EQ(spans.size(), 2u);
             // The prefix is added once: intro becomes user-content-intro, and an id that already
             // carries the prefix is left alone.
             EXPECT_EQ(attribute(spans[0], "id"), "user-content-intro");
             EXPECT_EQ(attribute(spans[1], "id"), "user-content-kept");
         }},
        {"centred table", "| a | b |\n|:-:|--:|\n| 1 | 2 |\n",
         [](const Elements& all, const std::string&) {
             // The column markers :-: and --: must leave no attribute on the cells. This loop
             // would also pass without any cells, so the count of td after it is needed.
             for (const char* name : {"th", "td"})
                 for (const HtmlElement& cell : elements_named(all, name))
                     EXPECT_TRUE(cell.attributes.empty()) << name;
             EXPECT_EQ(elements_named(all, "td").size(), 2u);
         }},
        {"alerts", "> [!WARNING]\n> Mind the gap.\n\n> [!NOTE]\n\n> [!NOTE] not alone\n",
         [](const Elements& all, const std::string&) {
             Elements quotes = elements_named(all, "blockquote");
             ASSERT_EQ(quotes.size(), 3u);
             // A quote becomes an alert when the marker fills its first line, even with nothing
             // after it, as in the second quote. In the third, text follows the marker on the same
             // line, so it stays an ordinary quote without a class.
             EXPECT_EQ(attribute(quotes[0], "class"), "markdown-alert-warning");
             EXPECT_EQ(quotes[0].text.find("[!WARNING]"), std::string::npos);
             EXPECT_NE(quotes[0].text.find("Mind the gap."), std::string::npos);
             EXPECT_EQ(attribute(quotes[1], "class"), "markdown-alert-note");
             EXPECT_FALSE(has(quotes[2], "class"));
         }},
        {"headings", "# One\n\nTwo\n---\n",
         [](const Elements& all, const std::string&) {
             EXPECT_FALSE(has(only(all, "h1"), "id"));
             EXPECT_FALSE(has(only(all, "h2"), "id"));
         }},
        {"footnotes", "Said[^why] and again[^why].\n\n[^why]: Because.\n",
         [](const Elements& all, const std::string&) {
             Elements sups = elements_named(all, "sup");
             // Two references plus the label inside the definition make three sup elements. The
             // label comes last in document order and holds no link, so there are just two links.
             ASSERT_EQ(sups.size(), 3u);
             EXPECT_EQ(attribute(sups[0], "class"), "footnote-reference");
             Elements links = elements_named(all, "a");
             ASSERT_EQ(links.size(), 2u);
             EXPECT_EQ(attribute(links[0], "href"), "#why");
             EXPECT_EQ(links[0].text, "1");
             HtmlElement definition = only(all, "div");
             EXPECT_EQ(attribute(definition, "class"), "footnote-definition");
             // The id carries the user-content- prefix while the href of the reference is the bare
             // #why; the two are expected to differ.
             EXPECT_EQ(attribute(definition, "id"), "user-content-why");
             EXPECT_EQ(attribute(sups[2], "class"), "footnote-definition-label");
             EXPECT_EQ(sups[2].text, "1");
             EXPECT_NE(definition.text.find("Because."), std::string::npos);
         }},
        {"ordered list start and plain text",
         "3. three\n4. four\n\nSmart \"quotes\" -- stay; [undefined][ref]",
         [](const Elements& all, const std::string&) {
             EXPECT_EQ(attribute(only(all, "ol"), "start"), "3");
             // Straight quotes and double hyphens are not turned into typographic ones, and a
             // reference without a definition stays as plain text.
             EXPECT_EQ(elements_named(all, "p").back().text, "Smart \"quotes\" -- stay; [undefined][ref]");
         }},
    };
    for (const Case& c : cases) {
        // Puts the name of the case into each failure message raised inside its check.
        SCOPED_TRACE(c.what);
        std::string html = render_markdown(c.markdown);
        c.check(html_elements(html), html);
    }
}

TEST(RenderMarkdown, TextNestedTooDeepForTheParserIsShownAsWritten) {
    std::string deep;
    // The stray </i> closes nothing, so each round leaves a div and a span open, and 200000 rounds
    // nest 400000 levels deep. The helpers that read the result are recursive too, so they rely on
    // the flat form expected here.
    for (int i = 0; i < 200000; ++i)
        deep += "<div></i><span>";
    std::string html = render_markdown(deep + "end");
    Elements all = html_elements(html);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "pre");
    // Gumbo decodes the entities in the output, so equality with the input shows that the markup
    // was escaped without losing a character.
    EXPECT_EQ(all[0].text, deep + "end");

    // Wide but shallow markup is parsed as usual.
    std::string rows = "<table>";
    // The tags left open here do not nest: HTML closes a td or tr when the next one starts, so the
    // depth stays small. Two cells in each of 20000 rows give 40000 td.
    for (int i = 0; i < 20000; ++i)
        rows += "<tr><td>cell<td><b>x</b>";
    Elements table = html_elements(render_markdown(rows + "</table>"));
    EXPECT_EQ(elements_named(table, "td").size(), 40000u);
}

} // namespace
