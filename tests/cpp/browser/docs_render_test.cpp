// docs_render, docs_source and docs_image through the real program: what a document becomes, what
// hostile Markdown becomes, and every refusal.
#include "core/text.hpp"
#include "git_sandbox.hpp"
#include "html_elements.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

// Tests write documents or pictures below a root folder, ask the program for them by root and
// relative path, and check what comes back. Rendered HTML is parsed into elements before it is
// judged, so the checks see tags and attributes as a parser does and not as raw text. The helpers
// between the tests hold the permitted elements and attributes and work out an address's scheme,
// and the test with hostile input applies them to each element it finds. Refusals are compared by
// their exact message.
class DocsReading : public ::testing::Test {
protected:
    // Has to stay above root, whose initialiser uses it: members are built in the order they are
    // declared.
    GitSandbox git;
    fs::path root = git / "root";

    // Some tests place a symbolic link or a subfolder straight into the root, so it has to exist
    // before they start.
    void SetUp() override { fs::create_directories(root); }

    // Expects success; tests of refusals call the driver's error function themselves.
    Json render(DriverProcess& driver, const std::string& path) {
        return driver.ok("docs_render", {{"root", root.string()}, {"path", path}});
    }
};

// A marker stands for a missing attribute, so an attribute that is present without a value stays
// distinct from one that is absent.
std::string attribute(const HtmlElement& element, const std::string& name) {
    auto found = element.attributes.find(name);
    return found == element.attributes.end() ? "<none>" : found->second;
}

// One document carries each feature once, and the checks look at the parsed elements, so changes
// in white space or attribute order do not break them.
TEST_F(DocsReading, RendersAFeatureFile) {
    write_text(root / "docs" / "features.md", R"(---
title: Secret front matter
---
# Features

<span id="intro">Intro</span> with ~a~ and ~~b~~, [a link](https://example.com/x).

- [ ] to do
- [x] done

> [!WARNING]
> Mind the gap.

| left | centre |
|:-----|:------:|
| 1    | 2      |
)");
    DriverProcess driver(git.env());
    Json answer = render(driver, "docs/features.md");
    std::string html = answer["html"];
    EXPECT_EQ(html.find("Secret front matter"), std::string::npos) << html;
    std::vector<HtmlElement> all = html_elements(html);

    std::vector<HtmlElement> dels = elements_named(all, "del");
    // One tilde strikes text through just as two do, so a and b each get an element.
    ASSERT_EQ(dels.size(), 2u);
    EXPECT_EQ(dels[0].text + dels[1].text, "ab");
    std::vector<HtmlElement> boxes = elements_named(all, "input");
    ASSERT_EQ(boxes.size(), 2u);
    // Comparing the whole map proves that the open box has no checked attribute and no others
    // either; the second box must have it.
    EXPECT_EQ(boxes[0].attributes,
              (std::map<std::string, std::string>{{"disabled", ""}, {"type", "checkbox"}}));
    EXPECT_EQ(attribute(boxes[1], "checked"), "");
    // Using at makes a missing element throw and fail the test, where plain indexing of an empty
    // vector would be undefined.
    EXPECT_EQ(attribute(elements_named(all, "blockquote").at(0), "class"), "markdown-alert-warning");
    HtmlElement link = elements_named(all, "a").at(0);
    EXPECT_EQ(attribute(link, "href"), "https://example.com/x");
    EXPECT_EQ(attribute(link, "rel"), "noopener noreferrer");
    // Ids from the document get a prefix, so intro cannot collide with an id the surrounding page
    // uses.
    EXPECT_EQ(attribute(elements_named(all, "span").at(0), "id"), "user-content-intro");
    // The alignment row of the table must leave no trace on the cells, neither as align nor as
    // style.
    for (const char* cell : {"th", "td"})
        for (const HtmlElement& element : elements_named(all, cell))
            EXPECT_TRUE(element.attributes.empty()) << cell << " " << html;
    EXPECT_FALSE(elements_named(all, "h1").at(0).attributes.contains("id"));
    EXPECT_EQ(answer["truncated"], false);
    // The size is that of the file on disk, with the front matter that the HTML leaves out.
    EXPECT_EQ(answer["size"], fs::file_size(root / "docs" / "features.md"));
    // Key order is part of the answer.
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"html", "size", "modified_ms", "truncated"}));
}

// The sanitiser's lists as the pages rely on them.
const std::set<std::string> allowed_elements = {
    "a",          "abbr",   "acronym", "area",   "article", "aside",  "b",      "bdi",      "bdo",
    "blockquote", "br",     "caption", "center", "cite",    "code",   "col",    "colgroup", "data",
    "dd",         "del",    "details", "dfn",    "div",     "dl",     "dt",     "em",       "figcaption",
    "figure",     "footer", "h1",      "h2",     "h3",      "h4",     "h5",     "h6",       "header",
    "hgroup",     "hr",     "i",       "img",    "input",   "ins",    "kbd",    "li",       "map",
    "mark",       "nav",    "ol",      "p",      "pre",     "q",      "rp",     "rt",       "rtc",
    "ruby",       "s",      "samp",    "small",  "span",    "strike", "strong", "sub",      "summary",
    "sup",        "table",  "tbody",   "td",     "th",      "thead",  "time",   "tr",       "tt",
    "u",          "ul",     "var",     "wbr"};

// The general names are tried first and then the element's own set. An element without an entry
// may carry only the general ones, and an attribute in neither place is refused.
bool attribute_allowed(const std::string& element, const std::string& name) {
    // Both tables are static, so they are built on the first call and not again for each attribute
    // checked.
    static const std::set<std::string> everywhere = {"lang", "title", "id", "align"};
    static const std::map<std::string, std::set<std::string>> per_element = {
        {"a", {"href", "hreflang", "rel"}},
        {"bdo", {"dir"}},
        {"blockquote", {"cite", "class"}},
        {"code", {"class"}},
        {"col", {"char", "charoff", "span"}},
        {"colgroup", {"char", "charoff", "span"}},
        {"del", {"cite", "datetime"}},
        {"div", {"class"}},
        {"hr", {"size", "width"}},
        {"img", {"alt", "height", "src", "width"}},
        {"input", {"checked", "type", "disabled"}},
        {"ins", {"cite", "datetime"}},
        {"ol", {"start"}},
        {"q", {"cite"}},
        {"sup", {"class"}},
        {"table", {"char", "charoff", "summary"}},
        {"tbody", {"char", "charoff"}},
        {"td", {"char", "charoff", "colspan", "headers", "rowspan"}},
        {"th", {"char", "charoff", "colspan", "headers", "rowspan", "scope"}},
        {"thead", {"char", "charoff"}},
        {"tr", {"char", "charoff"}},
    };
    if (everywhere.contains(name))
        return true;
    auto found = per_element.find(element);
    return found != per_element.end() && found->second.contains(name);
}

// The scheme of an address as a browser reads it, lower case; empty for none.
std::string browser_scheme(const std::string& value) {
    // Browsers drop tabs and line breaks anywhere in an address, so these go before anything else
    // is looked at: java, a tab, then script and a colon is read as javascript.
    std::string cleaned;
    for (char c : value)
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned.push_back(c);
    // C0 controls and space, which a browser skips before a scheme; the NUL is part of the set.
    static constexpr char skipped[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f"
                                      "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c"
                                      "\x1d\x1e\x1f \x00";
    // The length is passed because the set holds a NUL, at which a plain conversion from the array
    // would stop. sizeof less one leaves out only the terminator. Tab, line feed and carriage
    // return are not in the set as they are already gone.
    size_t begin = cleaned.find_first_not_of(std::string(skipped, sizeof(skipped) - 1));
    if (begin == std::string::npos)
        return "";
    // Without a colon the address is relative, and a scheme has to start with a letter.
    size_t colon = cleaned.find(':', begin);
    if (colon == std::string::npos || !std::isalpha(static_cast<unsigned char>(cleaned[begin])))
        return "";
    // A character that no scheme can hold makes the address relative. In docs/a:b the colon is at
    // 6, but the slash at 4 ends the search with no scheme.
    for (size_t i = begin; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(cleaned[i])) && cleaned[i] != '+' && cleaned[i] != '-' &&
            cleaned[i] != '.')
            return "";
    return to_lower_ascii(cleaned.substr(begin, colon - begin));
}

// The rules are the same for each case: permitted elements, permitted attributes, harmless
// schemes. A new case needs only its Markdown and, where useful, a text that has to vanish.
TEST_F(DocsReading, HostileMarkdownComesOutInert) {
    struct Case {
        const char* what;
        std::string markdown;
        std::string gone; // a text that must not survive
    };
    // The spellings vary case, character references, leading control characters and breaks inside
    // the scheme, because each of them can still be read as the same scheme by a browser.
    const Case cases[] = {
        {"script and style",
         "<script>alert('s1')</script><SCRIPT SRC=x></SCRIPT><style>p{color:red}</style>x", "alert('s1')"},
        {"script in a Markdown block", "# T\n\n<script>\nalert('s2')\n</script>\n", "alert('s2')"},
        {"event handlers",
         "<img src=x onerror=alert(1)><p onclick=\"a()\" onmouseover=b>t</p><a href=https://x onfocus=c "
         "autofocus>a</a>"
         "<details open ontoggle=d><summary>s</summary></details>",
         ""},
        {"javascript in every spelling",
         "[a](javascript:alert(1)) [b](JaVaScRiPt:alert(1)) [c](<java\tscript:alert(1)>)"
         "<a href=\"jav&#x09;ascript:alert(1)\">d</a><a href=\"&#106;avascript:alert(1)\">e</a>"
         "<a href=\" javascript:alert(1)\">f</a><a href=\"java\nscript:alert(1)\">g</a>"
         "<a href=\"&#x6A;&#x61;vascript&colon;alert(1)\">h</a><a href=\"\x01javascript:alert(1)\">i</a>"
         "<a href=\"javascript&#0000058alert(1)\">j</a><a href=\"&#14;javascript:alert(1)\">k</a>"
         "<img src=\"  JAVASCRIPT:alert(1)\"><a href=\"javascript&Tab;:alert(1)\">l</a>",
         ""},
        {"vbscript and data",
         "<img src=\"vbscript:msgbox(1)\"><a href=\"VBScript:x\">v</a>"
         "<a href=\"data:text/html,<script>alert(1)</script>\">d</a>"
         "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\">![p](data:image/png;base64,AA==)",
         ""},
        {"frames, objects, forms and the head",
         "<iframe src=\"https://evil.example\"></iframe><object data=\"x.swf\"></object><embed src=\"x\">"
         "<form action=\"https://evil.example\"><input name=\"a\" value=\"v\"><button "
         "formaction=\"javascript:x\">b"
         "</button><select><option>o</option></select></form><base href=\"https://evil.example/\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=javascript:x\"><link rel=stylesheet href=x>",
         ""},
        {"svg and math wrappers",
         "<svg><script>alert('s3')</script><a xlink:href=\"javascript:x\"><text>svg text</text></a>"
         "<foreignObject><img src=x onerror=1></foreignObject></svg>"
         "<math><mtext><table><mglyph><style><img src=x "
         "onerror=alert(2)></style></mglyph></table></mtext></math>",
         "alert('s3')"},
        {"noscript, textarea, template, title and xmp",
         "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">n</p></noscript>"
         "<textarea><img src=x onerror=alert(1)></textarea><template><script>alert('s4')</script></template>"
         "<title><img src=x onerror=1></title><xmp><img src=x onerror=1></xmp><plaintext>",
         "alert('s4')"},
        {"style attributes",
         "<p style=\"background:url(javascript:x)\">s</p><div style=\"position:fixed\">d</div>", ""},
        {"comments", "<!-- <img src=x onerror=1> --><!--><img src=x onerror=2>--><!---->c", ""},
        {"links that try to keep the opener",
         "<a href=\"https://ok.example\" target=\"_blank\" rel=\"opener\">o</a>", ""},
    };
    // The index ties file and case together, so the loop below has to build the same names.
    for (size_t i = 0; i < std::size(cases); ++i)
        write_text(root / ("hostile" + std::to_string(i) + ".md"), cases[i].markdown);
    DriverProcess driver(git.env());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::string html = render(driver, "hostile" + std::to_string(i) + ".md")["html"];
        for (const HtmlElement& element : html_elements(html)) {
            // The parser puts svg and math content into namespaces of their own, so this catches
            // them even where an element's name, such as a, is permitted.
            EXPECT_EQ(element.space, "html") << element.name << " in " << html;
            EXPECT_TRUE(allowed_elements.contains(element.name)) << element.name << " in " << html;
            for (const auto& [name, value] : element.attributes) {
                EXPECT_TRUE(attribute_allowed(element.name, name))
                    << element.name << " " << name << " in " << html;
                if (name == "href" || name == "src") {
                    // No scheme means a relative address, which is accepted; of the others only
                    // http, https and mailto may remain.
                    std::string scheme = browser_scheme(value);
                    EXPECT_TRUE(scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto")
                        << value << " in " << html;
                }
                // The value is fixed whatever the document asked for, as in the case that sets rel
                // to opener.
                if (element.name == "a" && name == "rel") {
                    EXPECT_EQ(value, "noopener noreferrer");
                }
                if (element.name == "input" && name == "type") {
                    EXPECT_EQ(value, "checkbox");
                }
            }
        }
        // Looks at the text a reader would see, since dropping a script tag alone would leave its
        // code on the page as words.
        if (!cases[i].gone.empty()) {
            EXPECT_EQ(html_text(html).find(cases[i].gone), std::string::npos) << html;
        }
    }
}

// The same table runs through rendering and source, so both commands have to refuse alike and in
// the same words.
TEST_F(DocsReading, RefusesPathsOutsideTheRootAndOtherFiles) {
    write_text(git / "outside.md", "# Outside\n");
    write_text(root / "notes.txt", "text\n");
    write_text(root / "Guide.MD", "# Guide\n");
    // The link's own name lies inside the root, but its target does not, so it can be refused only
    // by following the link before comparing.
    fs::create_symlink(git / "outside.md", root / "link.md");
    fs::create_directories(root / "sub");
    DriverProcess driver(git.env());
    struct Case {
        std::string root;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {root.string(), "../outside.md", "that path is not inside the folder"},
        {root.string(), "link.md", "that path is not inside the folder"},
        {root.string(), "/etc/passwd.md", "that path is not inside the folder"},
        {root.string(), "notes.txt", "not a Markdown file"},
        {root.string(), "missing.md", "the file is gone"},
        {(git / "gone").string(), "a.md", "the folder is gone"},
    };
    for (const char* command : {"docs_render", "docs_source"})
        for (const Case& c : cases)
            EXPECT_EQ(driver.error(command, {{"root", c.root}, {"path", c.path}}), c.error)
                << command << " " << c.path;
    // The ending is compared without regard to case, so .MD counts as Markdown.
    EXPECT_NE(render(driver, "Guide.MD")["html"].get<std::string>().find("Guide"), std::string::npos);
    // Finding the text at position 0 means that the message starts with it.
    EXPECT_EQ(driver.error("docs_render", {{"root", root.string()}}).find("invalid args `path`"), 0u);
}

TEST_F(DocsReading, ReadsAtMostThreeMegabytesDecodedWithoutAByteOrderMark) {
    // 3145728 bytes, the number in one file that are read.
    const size_t limit = 3 * 1024 * 1024;
    write_text(root / "exact.md", std::string(limit, 'a'));
    // The mark takes 3 bytes, the letters limit - 4 and the last character 2, which makes limit +
    // 1. Reading stops after the first byte of that character, so half of it is left to decode.
    write_text(root / "over.md", "\xEF\xBB\xBF" + std::string(limit - 4, 'b') + "\xC3\xA9"); // é cut in two
    // A lone E9 byte followed by a space or a line break is not valid UTF-8.
    write_text(root / "latin1.md", "caf\xE9 ol\xE9\n");
    write_text(root / "old.md", "old\n");
    // Access and change time are both set to one day before the epoch, which gives a negative
    // number of seconds.
    struct utimbuf before_1970 {
        - 86400, -86400
    };
    ASSERT_EQ(::utime((root / "old.md").c_str(), &before_1970), 0);
    DriverProcess driver(git.env());

    Json exact = render(driver, "exact.md");
    EXPECT_EQ(exact["size"], limit);
    EXPECT_EQ(exact["truncated"], false);
    Json over = render(driver, "over.md");
    // Reports the full size of the file, not the part that was read.
    EXPECT_EQ(over["size"], limit + 1);
    EXPECT_EQ(over["truncated"], true);
    std::string source = driver.ok("docs_source", {{"root", root.string()}, {"path", "over.md"}});
    // The mark is removed after reading, so its 3 bytes count towards the limit, and the half
    // character becomes one replacement character.
    EXPECT_EQ(source, std::string(limit - 4, 'b') + "\xEF\xBF\xBD");
    EXPECT_EQ(over["html"].get<std::string>().find("\xEF\xBB\xBF"), std::string::npos);
    EXPECT_EQ(driver.ok("docs_source", {{"root", root.string()}, {"path", "latin1.md"}}),
              "caf\xEF\xBF\xBD ol\xEF\xBF\xBD\n");
    // A time before 1970 is reported as 0 and not as a negative number.
    EXPECT_EQ(render(driver, "old.md")["modified_ms"], 0);
}

// The type in the address follows the file's ending, and both the limit and the size named in the
// refusal are checked at their edges.
TEST_F(DocsReading, PicturesComeAsDataAddressesUpToSixMegabytes) {
    const size_t limit = 6 * 1024 * 1024;
    write_text(root / "img" / "d.SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    write_text(root / "photo.jpg", "\xFF\xD8\xFF");
    write_text(root / "empty.png", "");
    write_text(root / "six.gif", std::string(limit, 'g'));
    write_text(root / "big.webp", std::string(limit + 1, 'w'));
    // One byte short of 11 MB. The message names 10 MB, so sizes are rounded down to whole
    // megabytes; in the same way limit + 1 is reported as 6 MB.
    write_text(root / "huge.png", std::string(11 * 1024 * 1024 - 1, 'h'));
    write_text(root / "scan.tiff", "tiff");
    DriverProcess driver(git.env());
    // Returns the whole reply, so the same helper serves pictures that succeed and ones that are
    // refused.
    auto image = [&](const std::string& path) {
        return driver.call("docs_image", {{"root", root.string()}, {"path", path}});
    };

    EXPECT_EQ(image("img/d.SVG")["result"],
              "data:image/svg+xml;base64," + base64_encode("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
    // The bytes FF D8 FF split into the six-bit values 63, 61, 35 and 63, which Base64 writes as
    // these four characters.
    EXPECT_EQ(image("photo.jpg")["result"], "data:image/jpeg;base64,/9j/");
    EXPECT_EQ(image("empty.png")["result"], "data:image/png;base64,");
    // The limit divides evenly by 3, so each 3 bytes become 4 characters with no padding: 6291456
    // bytes give 8388608.
    EXPECT_EQ(image("six.gif")["result"].get<std::string>().size(),
              std::string("data:image/gif;base64,").size() + limit / 3 * 4);
    EXPECT_EQ(image("big.webp")["error"], "the picture is too large to show here (6 MB)");
    EXPECT_EQ(image("huge.png")["error"], "the picture is too large to show here (10 MB)");
    EXPECT_EQ(image("scan.tiff")["error"], "not a picture");
    // No such file exists, yet the answer is about the kind of file, so the ending is checked
    // before the file is looked for.
    EXPECT_EQ(image("README")["error"], "not a picture");
    EXPECT_EQ(image("../photo.jpg")["error"], "that path is not inside the folder");
}

} // namespace
