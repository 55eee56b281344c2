#include "turns/private_index.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/outside_file.hpp"
#include "core/utf8.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// git's index format keeps its offsets in 32 bits; real indexes stay far below this.
constexpr size_t index_limit = 1ull << 30;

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

} // namespace

Result<PrivateIndex> PrivateIndex::create() {
    std::string path = temp_folder() + "/tb-index-" + uuid_v4_simple();
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return fail("private index " + path + ": " + os_error(errno));
    return PrivateIndex(path, std::move(fd));
}

PrivateIndex::PrivateIndex(PrivateIndex&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)) {
    other.path_.clear();
}

PrivateIndex::~PrivateIndex() {
    fd_.reset();
    if (path_.empty())
        return;
    ::unlink(path_.c_str());
    ::unlink((path_ + ".lock").c_str());
}

void PrivateIndex::fill_from(const std::string& repo) {
    if (!copy_index_of(repo)) {
        (void)::ftruncate(fd_.get(), 0);
        // git refuses an index file of 0 bytes: have it write an empty one.
        (void)snapshot_git_run(repo, {"read-tree", "--empty"}, env());
    }
    fd_.reset();
}

bool PrivateIndex::copy_index_of(const std::string& repo) {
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
    auto bytes = read_file(index, index_limit);
    if (!bytes || bytes->empty() || !write_all(fd_.get(), *bytes))
        return false;
    // The copy keeps the index's own time: git rereads an entry written in the same second as
    // its index, and a fresh time would have it trust a file changed within that second.
    const timespec times[2] = {original.st_atim, original.st_mtim};
    return ::futimens(fd_.get(), times) == 0;
}
