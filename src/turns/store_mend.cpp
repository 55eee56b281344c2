#include "turns/store_mend.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/store_file.hpp"
#include "git/runner.hpp"
#include "turns/history_state.hpp"
#include "turns/scratch_folder.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t head_limit = 4096;
constexpr size_t object_id_digits = 40;

// git's refusal to open the store, in its first line; none when git opens it.
std::optional<std::string> open_refusal(const HistoryState& history, const fs::path& store) {
    auto opened = snapshot_git_run(history.folder().string(), {"rev-parse", "--git-dir"},
                                   {{"GIT_DIR", store.string()}});
    if (opened)
        return std::nullopt;
    return opened.error().substr(0, opened.error().find('\n'));
}

// As git takes a HEAD: "ref:" and a name below "refs/", or an object id.
bool head_is_sound(const fs::path& head) {
    auto text = read_file(head, head_limit);
    if (!text)
        return false;
    std::string_view rest = *text;
    if (rest.starts_with("ref:")) {
        rest.remove_prefix(4);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        return rest.starts_with("refs/");
    }
    return rest.size() >= object_id_digits &&
           std::all_of(rest.begin(), rest.begin() + object_id_digits,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// git waits for ever on a FIFO that --file names: only a regular file goes to it.
bool config_is_sound(const HistoryState& history, const fs::path& config) {
    return OutsideFile::open(config) &&
           git_run(history.folder().string(), {"config", "--file", config.string(), "--list"}).has_value();
}

bool is_real_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A store made afresh beside the stores, whose files take the place of damaged ones.
struct FreshStore {
    ScratchFolder scratch;
    fs::path store = scratch.path() / "store.git";

    static Result<FreshStore> make(const HistoryState& history, const std::string& folder) {
        FreshStore fresh{TRY(ScratchFolder::make(history.folder(), ".tallowbrook-store"))};
        TRY_VOID(history_store_create(history, folder, fresh.store));
        return fresh;
    }
};

// A FIFO, a device or a link to one: it holds nothing to keep, and kept aside in the store it would
// make git's look at the store refuse it all the same.
bool holds_no_data(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// Keeps the store's damaged `name` aside, says so, and puts the fresh store's in its place.
Result<void> write_again(const fs::path& store, const FreshStore& fresh, const std::string& name,
                         const std::string& warning) {
    if (holds_no_data(store / name)) {
        if (::unlink((store / name).c_str()) != 0)
            return fail(name + ": " + os_error(errno));
        log_warn(warning + ": " + name + " is not a regular file, removed and written again");
    } else {
        auto kept = TRY(keep_aside(store / name, ".damaged"));
        log_warn(warning + ": " + name +
                 (kept ? " kept as " + kept->filename().string() + " and written again"
                       : " missing, written again"));
    }
    if (std::rename((fresh.store / name).c_str(), (store / name).c_str()) != 0)
        return fail(name + ": " + os_error(errno));
    return {};
}

std::string refusal_warning(const fs::path& store, const std::string& refusal) {
    return "hist  snapshot store " + store.string() + " could not be opened (" + refusal + ")";
}

} // namespace

Result<void> history_store_create(const HistoryState& history, const std::string& folder,
                                  const fs::path& store) {
    TRY(git_run(history.folder().string(), {"init", "-q", "--bare", store.string()}));
    (void)write_file_atomic(store / "folder.txt", folder);
    return {};
}

Result<bool> history_store_mend(const HistoryState& history, const std::string& folder,
                                const fs::path& store) {
    std::optional<std::string> refusal = open_refusal(history, store);
    if (!refusal)
        return false;
    if (is_real_folder(store)) {
        FreshStore fresh = TRY(FreshStore::make(history, folder));
        bool wrote = false;
        for (const std::string name : {"HEAD", "config"}) {
            bool sound =
                name == "HEAD" ? head_is_sound(store / name) : config_is_sound(history, store / name);
            if (!sound) {
                TRY_VOID(write_again(store, fresh, name, refusal_warning(store, *refusal)));
                wrote = true;
            }
        }
        if (wrote)
            refusal = open_refusal(history, store);
        if (!refusal)
            return true;
    }
    auto kept = TRY(keep_aside(store, ".damaged"));
    log_warn(refusal_warning(store, *refusal) + ": kept as " +
             (kept ? kept->filename().string() : "nothing") + ", a new store started");
    TRY_VOID(history_store_create(history, folder, store));
    return true;
}
