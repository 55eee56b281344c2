#include "turns/snapshots.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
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

// Everything below `repo` but the worktrees of parallel tries. Where the repository ignores their
// folder already, naming it even to leave it out makes `git add` fail ("paths are ignored"), and
// `add -A` passes over it anyway.
GitArgs snapshot_add_args(const std::string& repo, const GitEnv& env) {
    GitArgs args = {"add", "-A", "--", "."};
    bool worktrees = is_directory((std::filesystem::path(repo) / ".claude" / "worktrees").string());
    if (!worktrees || !snapshot_git_run(repo, {"check-ignore", "-q", "--", ".claude/worktrees"}, env))
        args.push_back(":(exclude).claude/worktrees");
    return args;
}

} // namespace

Result<std::string> write_tree_snapshot(const std::string& repo) {
    PrivateIndex index = TRY(PrivateIndex::create());
    index.fill_from(repo);
    TRY(snapshot_git_run(repo, snapshot_add_args(repo, index.env()), index.env()));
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

std::optional<std::string> tree_entry_id(const std::string& repo, const std::string& tree,
                                         const std::string& path) {
    if (!check_revision(tree))
        return std::nullopt;
    auto answer = git_run(repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", tree + ":" + path});
    if (!answer)
        return std::nullopt;
    std::string id = trim_white_space(*answer);
    if (id.empty())
        return std::nullopt;
    return id;
}
