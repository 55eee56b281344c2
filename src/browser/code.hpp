#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <string>

// The code browser's command bodies. Paths inside a root are relative with "/" separators.

// The folders to browse from `cwd`: its repository, else the repositories below it, then `cwd`.
Json code_places(const std::string& cwd);

// One folder level of the root's listing with change letters and file counts.
Result<Json> code_dir(const std::string& root, const std::string& dir, bool fresh);
Result<Json> code_files(const std::string& root);

// One file for display (text, or a picture as a data URL), and its [modified_ms, size].
Result<Json> code_read(const std::string& root, const std::string& path);
Result<Json> code_stat(const std::string& root, const std::string& path);

struct CodeGrepQuery {
    std::string text;
    bool regex = false;
    bool match_case = false;
    bool word = false;
};
// git grep below the root: {hits: [{path, line, text}], more}.
Result<Json> code_grep(const std::string& root, const CodeGrepQuery& query);

// The file's repository and repository-relative path, or null.
Json code_in_repo(const std::string& root, const std::string& path);
// The lines that differ from HEAD: {changes: [{from, to, kind}], tracked}.
Result<Json> code_changes(const std::string& root, const std::string& path);
// Blame as runs of lines: [{from, to, short, author, time_ms, summary, uncommitted}].
Result<Json> code_annotate(const std::string& root, const std::string& path);
