#pragma once

#include <optional>
#include <string>
#include <string_view>

// The words around the first place `query` (already lower-cased) occurs in `text`, letter case
// ignored: up to 70 characters each side, white space folded, "…" where the text goes on. When
// lower-casing changes the text's length, the first 140 characters of a matching text instead.
// None when the text does not hold the query.
std::optional<std::string> search_snippet(std::string_view text, std::string_view query);
