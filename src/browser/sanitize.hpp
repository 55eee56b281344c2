#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Keep (the value, or a new one) or drop (none) one attribute the allow-lists let through.
using AttributeFilter = std::function<std::optional<std::string>(
    std::string_view element, std::string_view attribute, std::string_view value)>;

// An allow-list sanitiser's settings. Names are lower case, as the HTML parser gives them.
struct SanitizerConfig {
    using Names = std::set<std::string, std::less<>>;
    Names elements;             // kept; any other element goes, its content stays
    Names removed_with_content; // go together with everything inside them
    Names generic_attributes;   // allowed on every element
    std::map<std::string, Names, std::less<>> element_attributes;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> set_attributes;
    Names url_schemes;     // for href and src; addresses without a scheme always pass
    std::string link_rel;  // set on every `a`
    std::string id_prefix; // put before every kept id that lacks it
    AttributeFilter filter;
};

// Parses `html` as the content of a div, keeps what the settings allow and writes it out again.
// Comments and every element outside the HTML namespace (svg, math) go; their text stays.
std::string sanitize_html(std::string_view html, const SanitizerConfig& config);

// Whether the elements of `html` may nest deeper than `limit` levels, judged by a plain scan of its
// tags. The parser's cost grows with the square of the depth, so callers refuse such text first.
bool html_may_nest_deeper_than(std::string_view html, size_t limit);

// What the rendered documents allow, built on first use.
const SanitizerConfig& markdown_sanitizer();

// Classes only of the forms the Markdown writer makes, `align` only left/right/center, picture
// sizes only as digits with an optional "%" or "px".
std::optional<std::string> markdown_attribute_filter(std::string_view element, std::string_view attribute,
                                                     std::string_view value);
