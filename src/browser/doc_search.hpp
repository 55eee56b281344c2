#pragma once

#include "browser/doc_roots.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line that holds the query.
struct DocHit {
    uint64_t line = 0; // from 1
    std::string snippet;
    std::string text; // trimmed, at most 240 characters
};

struct DocSearchFile {
    std::string root; // the listing's root and name
    std::string name;
    std::string path;
    uint64_t modified_ms = 0;
    std::vector<DocHit> hits; // the first three
    uint64_t total = 0;       // matching lines in what was read
};

struct DocSearchResult {
    std::vector<DocSearchFile> files; // most matching lines first, then in listing order
    uint64_t searched = 0;
    bool truncated = false;
};

// The listed documents of the roots that hold `query` (letter case ignored, fewer than two
// characters find nothing), read on up to 8 threads within 2.5 s, at most 1 MiB each; at most
// `limit` files.
DocSearchResult docs_search_body(const std::vector<DocRootEntry>& roots, std::string_view query,
                                 size_t limit);

Json docs_search_view(const DocSearchResult& result);
