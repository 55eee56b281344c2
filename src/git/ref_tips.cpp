#include "git/ref_tips.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "git/git_folder_walk.hpp"
#include "git/repo_files.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

namespace {

// Anything but a plain "not there" counts as there, so that an unreadable entry is not taken
// for a missing one.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

bool holds_entries(const fs::path& folder) {
    if (!present(folder))
        return false;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    return error || listing != fs::directory_iterator();
}

// Bigger ones are left to git, which looks refs up in them without reading them whole.
constexpr size_t packed_refs_limit = 1 << 20;
constexpr size_t config_limit = 1 << 20;

std::optional<std::string> read_text(const fs::path& path, size_t limit = ref_file_limit) {
    auto text = read_file(path, limit);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

// The files are read for SHA-1 repositories only; git answers for the others.
bool is_sha1_name(std::string_view text) { return text.size() == 40 && is_object_name(text); }

// Variables that point git at other folders, refs or histories than the files read here.
bool environment_redirects_git() {
    for (const char* name :
         {"GIT_DIR", "GIT_COMMON_DIR", "GIT_WORK_TREE", "GIT_NAMESPACE", "GIT_REPLACE_REF_BASE",
          "GIT_NO_REPLACE_OBJECTS", "GIT_GRAFT_FILE", "GIT_SHALLOW_FILE", "GIT_OBJECT_DIRECTORY",
          "GIT_CONFIG", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"})
        if (std::getenv(name))
            return true;
    return false;
}

// What else than these files could change the commits git walks or the refs it reads.
bool history_is_plain(const GitDirs& dirs) {
    for (const fs::path& marker : {dirs.common / "shallow", dirs.own / "shallow",
                                   dirs.common / "info" / "grafts", dirs.own / "config.worktree"})
        if (present(marker))
            return false;
    if (holds_entries(dirs.common / "refs" / "replace"))
        return false;
    auto config = read_text(dirs.common / "config", config_limit);
    if (!config)
        return false;
    std::string lowered = to_lower_ascii(*config);
    return lowered.find("refstorage") == std::string::npos &&
           lowered.find("objectformat") == std::string::npos;
}

// A ref name git takes without a warning, in the plain letters most names use; anything else is
// left to git.
bool is_plain_ref_name(std::string_view name) {
    if (name.empty() || name.ends_with(".lock") || name.ends_with("/") ||
        name.find("..") != std::string_view::npos || name.find("/.") != std::string_view::npos ||
        name.find("//") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("-_./+,=#%").find(c) != std::string_view::npos;
    });
}

class RefFiles {
public:
    explicit RefFiles(GitDirs dirs) : dirs_(std::move(dirs)) {}

    // Keeps the branches and remote-tracking refs of packed-refs: HEAD and the remote tips are
    // among them, and tags, the bulk of a large file, are not wanted. False for a file too large or
    // a line git would not take as it stands.
    bool read_packed() {
        fs::path path = dirs_.common / "packed-refs";
        if (!present(path))
            return true;
        auto text = read_text(path, packed_refs_limit);
        if (!text)
            return false;
        for (std::string_view rest = *text; !rest.empty();) {
            size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            if (line.empty() || line.front() == '#' || line.front() == '^')
                continue;
            size_t space = line.find(' ');
            if (space == std::string_view::npos || !is_sha1_name(line.substr(0, space)) ||
                !is_plain_ref_name(line.substr(space + 1)))
                return false;
            std::string_view name = line.substr(space + 1);
            replaced_ = replaced_ || starts_with(name, "refs/replace/");
            if (starts_with(name, "refs/heads/") || starts_with(name, "refs/remotes/"))
                packed_.emplace(std::string(name), std::string(line.substr(0, space)));
        }
        return true;
    }

    // The commit a ref name stands for, through at most a few symbolic refs; none for a missing or
    // unusual one.
    std::optional<std::string> resolve(const std::string& name, int depth = 0) const {
        if (depth > 5)
            return std::nullopt;
        fs::path loose = folder_of(name) / name;
        if (present(loose)) {
            std::error_code error;
            if (!fs::is_regular_file(fs::symlink_status(loose, error)))
                return std::nullopt;
            auto text = read_text(loose);
            if (!text)
                return std::nullopt;
            std::string content = trim_end(*text);
            if (starts_with(content, "ref: ")) {
                std::string target = content.substr(5);
                if (!starts_with(target, "refs/") || !is_plain_ref_name(target))
                    return std::nullopt;
                return resolve(target, depth + 1);
            }
            return is_sha1_name(content) ? std::optional(content) : std::nullopt;
        }
        if (auto at = packed_.find(name); at != packed_.end())
            return at->second;
        return std::nullopt;
    }

    // Every name under refs/remotes/, loose or packed; none when a name is unusual or the folder
    // cannot be read whole.
    std::optional<std::set<std::string>> remote_names() const {
        std::set<std::string> names;
        for (const auto& [name, commit] : packed_)
            if (starts_with(name, "refs/remotes/"))
                names.insert(name);
        fs::path folder = dirs_.common / "refs" / "remotes";
        if (!present(folder))
            return names;
        std::error_code error;
        fs::recursive_directory_iterator walk(folder, error), end;
        for (; !error && walk != end; walk.increment(error)) {
            fs::file_type type = walk->symlink_status(error).type();
            if (error)
                break;
            if (type == fs::file_type::directory)
                continue;
            std::string name = "refs/remotes/" + walk->path().lexically_relative(folder).generic_string();
            // A ref being written: git reads the ref beside it, as this does.
            if (type == fs::file_type::regular && name.ends_with(".lock"))
                continue;
            if (type != fs::file_type::regular || !is_plain_ref_name(name))
                return std::nullopt;
            names.insert(std::move(name));
        }
        if (error)
            return std::nullopt;
        return names;
    }

    bool has_replacements() const { return replaced_; }

private:
    // HEAD and a few kinds of refs belong to each work tree; the rest are shared.
    const fs::path& folder_of(std::string_view name) const {
        bool own = name == "HEAD" || starts_with(name, "refs/bisect/") ||
                   starts_with(name, "refs/worktree/") || starts_with(name, "refs/rewritten/");
        return own ? dirs_.own : dirs_.common;
    }

    GitDirs dirs_;
    std::map<std::string, std::string> packed_;
    bool replaced_ = false;
};

} // namespace

bool is_object_name(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

std::optional<RefTips> read_ref_tips(const std::string& repo) {
    if (environment_redirects_git())
        return std::nullopt;
    std::optional<GitDirs> dirs = git_dirs(fs::path(repo));
    if (!dirs || !history_is_plain(*dirs))
        return std::nullopt;
    RefFiles refs(std::move(*dirs));
    if (!refs.read_packed() || refs.has_replacements())
        return std::nullopt;
    std::optional<std::string> head = refs.resolve("HEAD");
    std::optional<std::set<std::string>> names = refs.remote_names();
    if (!head || !names)
        return std::nullopt;
    std::set<std::string> tips;
    for (const std::string& name : *names) {
        std::optional<std::string> tip = refs.resolve(name);
        if (!tip)
            return std::nullopt;
        tips.insert(std::move(*tip));
    }
    return RefTips{std::move(*head), {tips.begin(), tips.end()}};
}
