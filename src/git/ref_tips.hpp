#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// HEAD's commit and the commits the remote-tracking branches point at, read from the repository's
// own files: a log read after every commit or fetch would otherwise wait for a git process for it.
// None whenever git could see something these files do not say (a shallow history, replaced
// commits, grafts, another ref store or object format, a ref git would warn about, a folder that is
// not the top of its work tree) or could say it at less cost (a packed-refs of many tags): the
// caller asks git then.
struct RefTips {
    std::string head;
    std::vector<std::string> remote_tips; // sorted, each once
};

std::optional<RefTips> read_ref_tips(const std::string& repo);

// A full object name as git prints it: 40 (SHA-1) or 64 (SHA-256) lower-case hex digits.
bool is_object_name(std::string_view text);
