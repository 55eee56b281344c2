#include "turns/snapshots.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"
#include "turns/below_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && tmpdir[0] == '/')
        return tmpdir;
    return "/tmp";
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

// An index file of one call's own, "tb-index-<32 hex>" in the temp folder. It is made new here
// (O_EXCL, mode 0600), so nobody else's file or link takes its place, and removed with git's
// ".lock" beside it when the call ends, whatever the outcome.
class PrivateIndex {
public:
    static Result<PrivateIndex> create() {
        std::string path = temp_folder() + "/tb-index-" + uuid_v4_simple();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail("private index " + path + ": " + os_error(errno));
        return PrivateIndex(path, fd);
    }

    PrivateIndex(PrivateIndex&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
        other.fd_ = -1;
        other.path_.clear();
    }
    PrivateIndex& operator=(PrivateIndex&&) = delete;
    ~PrivateIndex() {
        if (fd_ >= 0)
            ::close(fd_);
        if (path_.empty())
            return;
        ::unlink(path_.c_str());
        ::unlink((path_ + ".lock").c_str());
    }

    GitEnv env() const { return {{"GIT_INDEX_FILE", path_}}; }

    // Starts from the repository's own index, so that `add -A` rereads only what changed; without
    // one (a fresh repository) the index starts empty.
    void fill_from(const std::string& repo) {
        if (!copy_index_of(repo)) {
            (void)::ftruncate(fd_, 0);
            // git refuses an index file of 0 bytes: have it write an empty one.
            (void)snapshot_git_run(repo, {"read-tree", "--empty"}, env());
        }
        ::close(fd_);
        fd_ = -1;
    }

private:
    PrivateIndex(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    bool copy_index_of(const std::string& repo) {
        auto answer = git_run(repo, {"rev-parse", "--git-path", "index"});
        if (!answer)
            return false;
        std::string index = trim_white_space(*answer);
        if (index.empty())
            return false;
        if (index.front() != '/')
            index = repo + "/" + index;
        struct stat original {};
        if (::stat(index.c_str(), &original) != 0)
            return false;
        auto bytes = read_file(index);
        if (!bytes || bytes->empty() || !write_all(fd_, *bytes))
            return false;
        // The copy keeps the index's own time: git rereads an entry written in the same second as
        // its index, and a fresh time would have it trust a file changed within that second.
        const timespec times[2] = {original.st_atim, original.st_mtim};
        return ::futimens(fd_, times) == 0;
    }

    std::string path_;
    int fd_;
};

} // namespace

Result<std::string> write_tree_snapshot(const std::string& repo) {
    PrivateIndex index = TRY(PrivateIndex::create());
    index.fill_from(repo);
    TRY(snapshot_git_run(repo, {"add", "-A", "--", ".", ":(exclude).claude/worktrees"}, index.env()));
    std::string tree = TRY(snapshot_git_run(repo, {"write-tree"}, index.env()));
    return trim_white_space(tree);
}

Result<void> restore_tree_snapshot(const std::string& repo, const std::string& tree,
                                   const std::vector<std::string>& paths) {
    TRY_VOID(check_revision(tree));
    PrivateIndex index = TRY(PrivateIndex::create());
    TRY(snapshot_git_run(repo, {"read-tree", "--end-of-options", tree}, index.env()));
    for (const std::string& path : paths) {
        if (tree_entry_id(repo, tree, path)) {
            TRY(snapshot_git_run(repo, {"checkout-index", "-f", "--", path}, index.env()));
            continue;
        }
        // Only a regular file found below the repository without a link on the way is deleted.
        auto entry = EntryBelow::open(repo, path);
        if (!entry || entry->kind() != EntryBelow::Kind::File)
            continue;
        if (auto removed = entry->unlink(); !removed)
            return fail("delete " + path + ": " + removed.error());
    }
    return {};
}

std::optional<std::string> git_hash_object(const std::string& repo, const std::string& path) {
    auto entry = EntryBelow::open(repo, path);
    if (!entry || entry->kind() != EntryBelow::Kind::File)
        return std::nullopt;
    auto answer = git_run(repo, {"hash-object", "--", path});
    if (!answer)
        return std::nullopt;
    std::string id = trim_white_space(*answer);
    if (id.empty())
        return std::nullopt;
    return id;
}

std::optional<TreeEntry> tree_entry(const std::string& repo, const std::string& tree,
                                    const std::string& path) {
    if (!check_revision(tree))
        return std::nullopt;
    // "<mode> <type> <id>\t<path>\0"; the path is matched literally, never as a pattern.
    auto answer = git_run(repo, git_pathspec_args({"ls-tree", "-z", "--end-of-options", tree}, {path}));
    if (!answer)
        return std::nullopt;
    std::string_view line(*answer);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.substr(tab + 1) != path + '\0')
        return std::nullopt;
    std::vector<std::string> fields = split(line.substr(0, tab), ' ');
    if (fields.size() != 3)
        return std::nullopt;
    return TreeEntry{fields[0], fields[2]};
}

std::optional<std::string> tree_entry_id(const std::string& repo, const std::string& tree,
                                         const std::string& path) {
    auto entry = tree_entry(repo, tree, path);
    if (!entry)
        return std::nullopt;
    return entry->id;
}

WorkingFiles::WorkingFiles(std::string repo) : repo_(std::move(repo)) {
    auto answer = git_run(repo_, {"config", "--type=bool", "core.fileMode"});
    exec_bit_counts_ = !answer || trim_white_space(*answer) != "false";
}

std::optional<TreeEntry> WorkingFiles::entry(const std::string& path) const {
    auto id = git_hash_object(repo_, path);
    if (!id)
        return std::nullopt;
    if (!exec_bit_counts_)
        return TreeEntry{indexed_mode(path), *id};
    auto file = EntryBelow::open(repo_, path);
    if (!file)
        return std::nullopt;
    return TreeEntry{file->executable() ? "100755" : "100644", *id};
}

// What `git add` keeps for a file whose executable bit it does not trust.
std::string WorkingFiles::indexed_mode(const std::string& path) const {
    auto answer = git_run(repo_, git_pathspec_args({"ls-files", "-s", "-z"}, {path}));
    if (answer && answer->starts_with("100755 "))
        return "100755";
    return "100644";
}
