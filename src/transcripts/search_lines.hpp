#pragma once

#include <functional>
#include <string_view>

// The lines of an open transcript whose full Unicode lower-case form holds `query` (already
// lower-cased), each without its line ending, in file order. Reading ends at the end of the file, at
// a read error, or at the first line that is not valid UTF-8; the lines before it still count.
//
// Most lines are ASCII, whose lower-case form is ASCII lower-casing, so the reader compares whole
// buffers lowered that way and lowers only the few other lines that could hold the query in full.
void for_each_line_holding(int fd, std::string_view query,
                           const std::function<void(std::string_view)>& on_line);
