#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TurnsFolder;

// A session as the pages describe it to the documents commands.
struct DocSession {
    std::string id;
    std::string cwd;
};

// One folder the Docs panel lists, with who brought it in.
struct DocRootEntry {
    std::string path;                  // as first given
    std::vector<std::string> sessions; // ids, each once
    std::vector<std::string> added;    // the user's added texts, untrimmed, each once
    std::vector<std::string> pinned;   // single Markdown files, relative with "/"
    bool is_repo = false;
    bool is_added = false; // the user added this folder itself
};

// An array of sessions, each {"id", "cwd"} (other members ignored) or ["id", "cwd"].
Result<std::vector<DocSession>> doc_sessions_from_json(const Json& value);

// The docs roots of these sessions (their repositories, else their folders and the repositories
// their turns worked in) and of the paths the user added, in the order they were first met.
std::vector<DocRootEntry> docs_roots(const TurnsFolder& turns, const std::vector<DocSession>& sessions,
                                     const std::vector<std::string>& added);

// md, mkd, mdown or markdown after the last '.', ASCII case ignored.
bool is_markdown_name(std::string_view name);

// The file's path below the root, components joined with "/"; none unless it lies strictly below.
std::optional<std::string> relative_under_root(std::string_view file, std::string_view root);
