#pragma once

#include <map>
#include <string>
#include <vector>

// The elements of an HTML fragment as a browser would build them, in document order.
struct HtmlElement {
    std::string name;
    std::string space; // "html", "svg" or "math"
    std::map<std::string, std::string> attributes;
    std::string text; // all text inside it
};

std::vector<HtmlElement> html_elements(const std::string& html);
std::vector<HtmlElement> elements_named(const std::vector<HtmlElement>& all, const std::string& name);
// The text of the whole fragment.
std::string html_text(const std::string& html);
