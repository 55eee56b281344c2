/*
 * Unpacks an update package and puts its contents in the place of the program's files.
 * unpack_package bounds what tar lists before extracting, then checks the result and flushes it to
 * the disk. replace_program_files moves the entries in one by one and reverses the finished moves
 * when one fails. It does not look at what it moves in, so unpack_package must have succeeded
 * first. StagingFolder makes the working folder inside the program folder, because rename cannot
 * cross file systems.
 */
#include "platform/update/replace.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t unpack_seconds = 300;
// The program's files take a few hundred MB at most, in a handful of entries: a package that would
// unpack to more is refused before anything is unpacked, so it cannot fill the program's disk.
constexpr uint64_t unpacked_limit = 512ull << 20;
constexpr size_t entries_limit = 10000;
constexpr size_t listing_cap = 4 << 20;

// Links are not followed, so a dangling link still counts as an entry to be swapped. A failed
// lookup counts as absent.
bool exists_here(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// A folder opened as one, a file as every file is read (a regular file only).
Result<void> sync_path(const fs::path& path, bool folder) {
    std::optional<OutsideFile> file;
    UniqueFd folder_fd;
    if (folder) {
        folder_fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder_fd)
            return fail("could not open " + path.string() + ": " + os_error(errno));
    } else if (auto opened = OutsideFile::open(path, OutsideFile::Links::Refuse)) {
        file = std::move(*opened);
    } else {
        return fail("could not open " + path.string() + ": " + opened.error());
    }
    int synced = ::fsync(folder ? folder_fd.get() : file->fd());
    // Saved at once, because building the error text may change errno.
    int saved = errno;
    if (synced != 0)
        return fail("could not write " + path.string() + " to the disk: " + os_error(saved));
    return {};
}

// Flushing a file does not flush its name in the folder, so the folders are synced as well. The
// iterator does not yield the root itself, which is why it is synced at the end. Doing this before
// the swap keeps a crash from leaving a program name on data that never reached the disk.
Result<void> sync_tree(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto type = it->symlink_status(ec).type();
        // The type is read without following links, so links are skipped here; the flush of their
        // folder covers them.
        if (type == fs::file_type::regular || type == fs::file_type::directory)
            TRY_VOID(sync_path(it->path(), type == fs::file_type::directory));
    }
    if (ec)
        return fail("could not read " + root.string() + ": " + ec.message());
    return sync_path(root, true);
}

// What tar's verbose listing says the package holds: "<mode> <uid>/<gid> <size> <date> <time> <name>".
Result<void> check_unpacked_size(const std::string& tar, const fs::path& package) {
    // The options keep the listing easy to split: numeric owners cannot contain spaces that would
    // shift the columns, and escaped names cannot break a line in two.
    TimedRun run = run_with_timeout(
        tar, {"--list", "--verbose", "--numeric-owner", "--quoting-style=escape", "--file", package.string()},
        unpack_seconds, listing_cap);
    if (run.cut)
        return fail("the update package holds more than " + std::to_string(entries_limit) + " entries");
    if (!run.ok) {
        std::string reason = trim(run.stderr_text);
        return fail("the update package could not be read" + (reason.empty() ? "" : ": " + reason));
    }
    uint64_t total = 0;
    size_t entries = 0;
    for (const std::string& line : split(run.stdout_text, '\n')) {
        if (line.empty())
            continue;
        if (++entries > entries_limit)
            return fail("the update package holds more than " + std::to_string(entries_limit) + " entries");
        auto words = split_words(line);
        // The size is the third word: "-rw-r--r-- 0/0 4096 ..." gives 4096. For a device node tar
        // prints a pair such as 8,0 there, which is no plain number.
        auto size = words.size() >= 3 ? decimal_u64(words[2]) : std::nullopt;
        if (!size)
            return fail("the update package holds something other than files and folders: " + line);
        // Each size is clamped to one byte over the limit. That is enough to trip the check below,
        // while a huge size cannot wrap the sum round to a small number.
        total += std::min(*size, unpacked_limit + 1);
        if (total > unpacked_limit)
            return fail("the update package unpacks to more than " + std::to_string(unpacked_limit >> 20) +
                        " MB, far more than the program's files take");
    }
    return {};
}

Result<void> check_unpacked(const fs::path& into) {
    std::error_code ec;
    for (std::string_view name : program_files) {
        // Links are not followed, so a link under one of these names is refused even when it leads
        // to a file of the right kind.
        auto type = fs::symlink_status(into / name, ec).type();
        bool folder = name == "icons";
        if (type != (folder ? fs::file_type::directory : fs::file_type::regular))
            return fail("the update package holds no " + std::string(name) + (folder ? " folder" : " file"));
    }
    if (::access((into / "tallowbrook").c_str(), X_OK) != 0)
        return fail("the update package's tallowbrook is not executable");
    return {};
}

// Swaps two entries of the same file system. Where it cannot swap in one step, the old entry steps
// aside first; the outcome is the same.
Result<void> exchange(const fs::path& fresh, const fs::path& target) {
    // The exchange is a single step, so the target name exists at every moment.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return {};
    // These three errors mean that the kernel or the file system lacks the exchange. Any other
    // error is a real failure and ends here, before anything has moved.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fail("could not replace " + target.string() + ": " + os_error(errno));
    // The spare name lies beside `fresh`. For "files/icons" the old folder goes to
    // "files/icons.old", the new one takes its place, and the old one then moves on to
    // "files/icons".
    fs::path aside = fresh.string() + ".old";
    if (::rename(target.c_str(), aside.c_str()) != 0)
        return fail("could not replace " + target.string() + ": " + os_error(errno));
    if (::rename(fresh.c_str(), target.c_str()) != 0) {
        // Putting the old entry back may change errno, so the cause of the failure is kept first.
        int saved = errno;
        (void)::rename(aside.c_str(), target.c_str());
        return fail("could not replace " + target.string() + ": " + os_error(saved));
    }
    (void)::rename(aside.c_str(), fresh.c_str());
    return {};
}

Result<void> place(const fs::path& fresh, const fs::path& target) {
    if (::rename(fresh.c_str(), target.c_str()) != 0)
        return fail("could not place " + target.string() + ": " + os_error(errno));
    return {};
}

// One finished move, with what is needed to reverse it. `had_old` tells a swap, after which
// `fresh` holds the old entry, from a plain move, after which `fresh` no longer exists.
struct Swapped {
    fs::path fresh;
    fs::path target;
    bool had_old;
};

// A swap is reversed by swapping again. Results are ignored because the caller is already
// returning the error that led here.
void undo(const Swapped& step) {
    if (step.had_old)
        (void)exchange(step.fresh, step.target);
    else
        (void)::rename(step.target.c_str(), step.fresh.c_str());
}

} // namespace

Result<void> check_program_folder(const fs::path& folder) {
    // Renaming entries needs write and search permission on the folder that holds them, not on the
    // files themselves.
    bool writable = ::access(folder.c_str(), W_OK | X_OK) == 0;
    std::error_code ec;
    // A folder moves to another parent only when it may be written itself.
    if (writable && fs::is_directory(folder / "icons", ec))
        writable = ::access((folder / "icons").c_str(), W_OK) == 0;
    if (!writable)
        return fail("this copy of Tallowbrook is in " + folder.string() +
                    ", which this user cannot change; update it with the system's package manager");
    return {};
}

Result<StagingFolder> StagingFolder::create(const fs::path& program_folder) {
    // mkdtemp writes the chosen name over the X's, so afterwards `pattern` holds the real path.
    std::string pattern = (program_folder / ".tallowbrook-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return fail("could not make a folder in " + program_folder.string() + ": " + os_error(errno));
    return StagingFolder(fs::path(pattern));
}

// The source is emptied explicitly because a moved-from path has no guaranteed content. If it kept
// the name, its destructor would delete the folder the new owner is using.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

StagingFolder::~StagingFolder() {
    if (path_.empty())
        return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

Result<void> unpack_package(const fs::path& package, const fs::path& into) {
    auto tar = find_executable("tar");
    if (!tar)
        return fail("tar was not found on PATH");
    TRY_VOID(check_unpacked_size(*tar, package));
    TRY_VOID(make_dirs(into, true));
    // With --no-same-owner the files belong to the user running the update, even when that is
    // root, instead of the owner recorded in the package.
    TimedRun run = run_with_timeout(
        *tar, {"--extract", "--file", package.string(), "--directory", into.string(), "--no-same-owner"},
        unpack_seconds);
    if (!run.ok) {
        std::string reason = trim(run.output);
        return fail("the update package could not be unpacked" + (reason.empty() ? "" : ": " + reason));
    }
    TRY_VOID(check_unpacked(into));
    return sync_tree(into);
}

Result<void> replace_program_files(const fs::path& unpacked, const fs::path& program_folder) {
    std::vector<Swapped> done;
    for (std::string_view name : program_files) {
        // Whether an old entry exists is noted before the move, since afterwards the target exists
        // either way. A file that the installed copy lacks is simply placed.
        Swapped step{unpacked / name, program_folder / name, exists_here(program_folder / name)};
        auto moved = step.had_old ? exchange(step.fresh, step.target) : place(step.fresh, step.target);
        if (!moved) {
            // If the third entry fails, the second is put back and then the first. The failed one
            // is not in `done`.
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                undo(*it);
            return moved;
        }
        done.push_back(std::move(step));
    }
    // The renames changed the folder's entries, so the folder is flushed to make them last through
    // a crash.
    return sync_path(program_folder, true);
}
