#include "turns/put_back.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "turns/below_folder.hpp"
#include "turns/private_index.hpp"
#include "turns/scratch_folder.hpp"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Keeps each command line far below the system's limit however many files are put back.
constexpr size_t paths_per_checkout = 512;

// The folder git writes the tree's files into, inside the target folder.
struct Staging {
    ScratchFolder scratch;
    std::string path = scratch.path().string();
    // git's own errors, kept for the reasons of the paths it did not write.
    std::string errors{};

    std::string file(const std::string& relative) const { return path + "/" + relative; }
};

Result<Staging> stage(const std::string& folder, const std::string& tree,
                      const std::vector<PutBackPath>& paths, const std::vector<size_t>& writes,
                      const PutBackGit& git) {
    TRY_VOID(check_revision(tree));
    Staging staging{TRY(ScratchFolder::make(folder, ".tallowbrook-restore"))};
    PrivateIndex index = TRY(PrivateIndex::create());
    TRY(git({"read-tree", "--end-of-options", tree}, index.env()));
    for (size_t from = 0; from < writes.size(); from += paths_per_checkout) {
        GitArgs args = {"checkout-index", "--prefix=" + staging.path + "/", "--"};
        for (size_t i = from; i < std::min(writes.size(), from + paths_per_checkout); ++i)
            args.push_back(paths[writes[i]].path);
        // A path git could not write is told by its missing file; the others go on.
        if (auto written = git(args, index.env()); !written)
            staging.errors += written.error() + "\n";
    }
    return staging;
}

// The line of git's errors that names `path`, else a general reason.
std::string unwritten_reason(const std::string& errors, const std::string& path) {
    for (const std::string& line : split(errors, '\n'))
        if (line.find(path) != std::string::npos)
            return line;
    return "could not be restored";
}

std::optional<struct stat> staged_entry(const std::string& staged) {
    struct stat info {};
    if (::lstat(staged.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

// `clear_folder`: an empty folder standing where the file goes is removed first.
Result<void> move_into_place(const std::string& folder, const Staging& staging, const std::string& path,
                             bool clear_folder) {
    std::string staged = staging.file(path);
    auto info = staged_entry(staged);
    if (!info)
        return fail(unwritten_reason(staging.errors, path));
    EntryBelow target = TRY(EntryBelow::open(folder, path, true));
    // A nested repository is written as an empty folder: one that is there already stays as it is.
    if (S_ISDIR(info->st_mode) && target.kind() == EntryBelow::Kind::Folder)
        return {};
    if (clear_folder && target.kind() == EntryBelow::Kind::Folder)
        TRY_VOID(target.remove_empty_folder());
    return target.replace_with(staged);
}

} // namespace

std::vector<Result<void>> put_back_paths(const std::string& folder, const std::string& tree,
                                         const std::vector<PutBackPath>& paths, const PutBackGit& git,
                                         const PutBackRemove& remove) {
    std::vector<Result<void>> outcomes(paths.size());
    std::vector<size_t> writes;
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i].in_tree)
            writes.push_back(i);

    // A tree git cannot read changes nothing, not even the removals.
    auto staging = stage(folder, tree, paths, writes, git);
    if (!staging) {
        for (Result<void>& outcome : outcomes)
            outcome = fail(staging.error());
        return outcomes;
    }
    for (size_t i : writes)
        outcomes[i] = move_into_place(folder, *staging, paths[i].path, false);
    for (size_t i = 0; i < paths.size(); ++i)
        if (!paths[i].in_tree)
            outcomes[i] = remove(paths[i].path);
    // What stood in a written file's way (a file where its folder goes, a folder where it goes) may
    // have been removed meanwhile, or left empty.
    for (size_t i : writes)
        if (!outcomes[i])
            outcomes[i] = move_into_place(folder, *staging, paths[i].path, true);
    return outcomes;
}
