#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "git/changed_files.hpp"
#include "git/diff_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The history viewer besides its log: branches, authors, one commit's details, files and diffs. A
// commit is compared with its first parent, or with the empty tree when it has none.

struct BranchInfo {
    std::string name;
    bool remote = false;
    bool head = false;
    std::string hash; // abbreviated
    std::optional<std::string> upstream;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    bool gone = false; // the upstream is configured but no longer exists
};

struct CommitDetail {
    std::string hash;
    std::string author;
    std::string email;
    uint64_t author_ms = 0;
    std::string committer;
    std::string committer_email;
    uint64_t commit_ms = 0;
    std::vector<std::string> refs;
    std::string message;
    std::vector<std::string> branches; // local and remote-tracking branches holding the commit
};

inline constexpr const char* empty_tree_hash = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// Local branches, then remote-tracking ones, without a remote's symbolic HEAD.
Result<std::vector<BranchInfo>> gv_branches_read(const std::string& repo);

// Author names, most commits first.
Result<std::vector<std::string>> gv_authors_read(const std::string& repo);

Result<CommitDetail> gv_detail_read(const std::string& repo, const std::string& hash);

// The first parent's full hash, or the empty tree for a root commit.
Result<std::string> commit_parent(const std::string& repo, const std::string& hash);

Result<std::vector<ChangedFile>> gv_files_read(const std::string& repo, const std::string& hash);

// `old_file` names the file before a rename; absent, it is `file`.
Result<DiffFile> gv_diff_read(const std::string& repo, const std::string& hash, const std::string& file,
                              const std::optional<std::string>& old_file, bool ignore_whitespace);

// The full hash of the commit a page-given revision names; the revision never reaches an option.
Result<std::string> resolve_commit(const std::string& repo, const std::string& revision);

Json branch_info_to_value(const BranchInfo& branch);
Json commit_detail_to_value(const CommitDetail& detail);
