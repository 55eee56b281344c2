/*
 * Runs git on a bare repository per folder, with the folder as work tree, to record and list its
 * snapshots. Taking one needs two calls in order: history_store_open makes or mends the store and
 * answers a tree id, then history_commit wraps that tree in a commit, names it with a ref and
 * prunes. Both take the store's lock themselves, while the helpers that are handed a store path
 * leave locking to their caller. A snapshot's time and kind are read back from its ref name, so
 * the name's format ties writing, sorting, parsing and pruning together.
 */
#include "turns/snapshot_store.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/store_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "turns/history_state.hpp"
#include "turns/snapshots.hpp"
#include "turns/store_mend.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t name_length = 40;
constexpr size_t automatic_file_limit = 30000;
// Counts positions in the newest-first list, where manual snapshots take up places too.
constexpr size_t kept_snapshots = 400;
constexpr size_t message_length = 140;
constexpr uint64_t day_ms = 86400000;

// A fixed identity lets commit-tree work where the user has set no name or email for git.
const char* const identity_name = "Tallowbrook";
const char* const identity_email = "tallowbrook@localhost";

// The xor comes before the multiplication, and the product wraps modulo 2^64 by design. Bytes are
// read as unsigned so that those from 0x80 up do not sign-extend. The result is part of a store's
// name on disk: any change here would make existing stores unfindable.
uint64_t fnv1a_64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The readable part of a store's name. Other characters are dropped, not replaced: "/home/me/my
// app.v2" gives "myappv2". It can come out empty or equal for two folders; the hash that
// history_store_path appends keeps those apart.
std::string store_name(const std::string& key) {
    size_t slash = key.rfind('/');
    std::string last = slash == std::string::npos ? key : key.substr(slash + 1);
    if (last == "..")
        last.clear();
    std::string name;
    for (char c : last) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
        if (kept && name.size() < name_length)
            name.push_back(c);
    }
    return name;
}

// git fails for a key that is not set, so an unset key, an empty value and a failed run all end in
// the fallback.
std::string git_config_get(const std::string& folder, const std::string& key, const std::string& fallback) {
    auto answer = git_run(folder, {"config", "--get", key});
    if (!answer)
        return fallback;
    std::string value = trim_white_space(*answer);
    return value.empty() ? fallback : value;
}

// Asks git once per folder and keeps the answer in the history state, so a later change of the
// folder's settings goes unseen while that answer is kept.
EolSettings eol_settings(HistoryState& history, const std::string& folder) {
    if (auto known = history.eol_find(folder))
        return *known;
    EolSettings read{git_config_get(folder, "core.autocrlf", "false"),
                     git_config_get(folder, "core.eol", "native")};
    history.eol_keep(folder, read);
    return read;
}

// The first line, trimmed, of at most 140 characters; "Snapshot" when that leaves nothing.
std::string snapshot_message(std::string_view label) {
    std::string text = utf8_lossy(label);
    // Only the text before the first line break counts, even when it is empty: "\nfix" becomes
    // "Snapshot", not "fix".
    size_t end = text.find('\n');
    if (end != std::string::npos) {
        text.resize(end);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    // Trimmed before the cut, so leading blanks do not use up the 140 characters.
    text = trim_white_space(text);
    text = std::string(utf8_prefix(text, message_length));
    return text.empty() ? "Snapshot" : text;
}

// The zero padding makes the order of the names the order of the times, which history_read_refs
// relies on when it sorts by name. 1700000000000 and "auto" give "refs/snap/001700000000000-auto".
std::string ref_name(uint64_t time_ms, const std::string& kind) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%015llu", static_cast<unsigned long long>(time_ms));
    return "refs/snap/" + std::string(digits) + "-" + kind;
}

// The reverse of the digits in ref_name: "001700000000000" gives 1700000000000. One leading "+" is
// accepted; an empty text, any other character or a number beyond 64 bits, such as twenty nines,
// gives none.
std::optional<uint64_t> ref_time(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Deletes the automatic and safety snapshots past the keeping days or behind 400 newer ones, and
// lets gc drop their objects.
void prune_store(HistoryState& history, const std::string& folder, const fs::path& store) {
    uint64_t now = static_cast<uint64_t>(now_ms());
    uint64_t keep = uint64_t{history.config().keep_days} * day_ms;
    // With a keeping time longer than the clock's value the unsigned subtraction would wrap to a
    // huge cutoff and age out everything; 0 lets nothing expire by age.
    uint64_t cutoff = now > keep ? now - keep : 0;
    std::vector<SnapshotRef> refs = history_list_refs(history, folder, store);
    size_t deleted = 0;
    for (size_t i = 0; i < refs.size(); ++i) {
        // The index is the number of newer snapshots, so the one at index 399 can stay and the one
        // at 400 goes, unless it is manual.
        if (refs[i].kind == "manual" || (i < kept_snapshots && refs[i].time_ms >= cutoff))
            continue;
        // A ref that could not be deleted is not an error: it is listed again, and tried again, at
        // the next prune.
        if (history_git(history, folder, store, {"update-ref", "-d", refs[i].refname}))
            ++deleted;
    }
    // Without --prune=now git would hold unreachable objects for its grace period. The snapshot is
    // already recorded by then, so a failed gc does not fail it.
    if (deleted > 0)
        (void)history_git(history, folder, store, {"gc", "-q", "--prune=now"});
}

} // namespace

Json snapshot_to_value(const Snapshot& snapshot) {
    Json value = Json::object();
    value["id"] = snapshot.id;
    value["label"] = snapshot.label;
    value["kind"] = snapshot.kind;
    value["time_ms"] = snapshot.time_ms;
    return value;
}

std::string history_path_key(std::string_view folder) { return path_forward_slashes(folder); }

// The hash covers the whole key, so folders with the same last component under different parents
// get different stores. This only computes the path and creates nothing.
fs::path history_store_path(const HistoryState& history, std::string_view folder) {
    std::string key = history_path_key(folder);
    // Sixteen hex digits and the closing zero byte.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a_64(key)));
    return history.folder() / (store_name(key) + "-" + hash + ".git");
}

// Looks for the HEAD entry itself without following a link or reading it, so a damaged HEAD still
// counts. history_store_open asks for the store's path instead, so that a store without HEAD is
// mended.
bool history_store_exists(const fs::path& store) {
    struct stat info {};
    return ::lstat((store / "HEAD").c_str(), &info) == 0;
}

namespace {

// Walks without throwing: a folder that cannot be read is passed over.
template <typename Walk, typename Visit>
void each_entry(Walk it, Visit visit) {
    // An iterator that failed to open equals the end iterator, so the loop does not start; an
    // error while advancing ends the walk.
    std::error_code ec;
    for (; !ec && it != Walk(); it.increment(ec))
        visit(*it);
}

void clear_store_locks(const fs::path& store) {
    auto remove_lock = [](const fs::directory_entry& entry) {
        std::error_code ec;
        if (entry.is_regular_file(ec) && entry.path().extension() == ".lock")
            fs::remove(entry.path(), ec);
    };
    // Objects are written under temporary names of their own: only these places hold locks.
    std::error_code open_error;
    // The store's top level holds locks such as index.lock and HEAD.lock. A ref's lock lies beside
    // the ref, at any depth below refs, hence the recursive walk there.
    each_entry(fs::directory_iterator(store, open_error), remove_lock);
    each_entry(fs::recursive_directory_iterator(store / "refs", open_error), remove_lock);
}

} // namespace

void history_clear_stale_locks(const fs::path& history_folder) {
    std::error_code ec;
    each_entry(fs::directory_iterator(history_folder, ec), [&](const fs::directory_entry& store) {
        std::error_code type_error;
        // A link is passed over, since following it could remove lock files outside the history
        // folder.
        if (store.path().extension() == ".git" && !store.is_symlink(type_error))
            clear_store_locks(store.path());
    });
}

// The store is bare and has no work tree of its own; naming one in the environment is what lets
// add and checkout run on it.
GitEnv history_env(const fs::path& store, const std::string& folder) {
    return {{"GIT_DIR", store.string()}, {"GIT_WORK_TREE", folder}};
}

Result<std::string> history_git(HistoryState& history, const std::string& folder, const fs::path& store,
                                const GitArgs& args, const GitEnv& extra) {
    GitEnv env = history_env(store, folder);
    env.insert(env.end(), extra.begin(), extra.end());
    // Looks at all arguments, so a command behind leading options is found too.
    bool writes_files = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg == "add" || arg == "checkout" || arg == "checkout-index";
    });
    GitArgs run = args;
    // With GIT_DIR on the store git does not read the folder's own repository config, so its
    // line-ending settings are passed along; otherwise content could be converted differently from
    // how the folder's git does it. safecrlf is off so that a file with mixed line endings cannot
    // make the add fail. The -c options have to stand before the command.
    if (writes_files) {
        EolSettings eol = eol_settings(history, folder);
        run = {
            "-c", "core.autocrlf=" + eol.autocrlf, "-c", "core.eol=" + eol.eol, "-c", "core.safecrlf=false"};
        run.insert(run.end(), args.begin(), args.end());
    }
    auto answer = snapshot_git_run(folder, run, env);
    // A git ended at its deadline leaves its lock files, which would refuse every later snapshot;
    // under the store's lock no other git of ours works in it.
    if (!answer)
        clear_store_locks(store);
    return answer;
}

Result<std::string> history_snapshot_tree(HistoryState& history, const std::string& folder,
                                          const fs::path& store) {
    // Staging must come first, as write-tree turns whatever the store's index holds into the tree.
    // That index stays between snapshots, which spares git from hashing unchanged files again.
    TRY(history_git(history, folder, store, add_all_but_tries(folder, history_env(store, folder))));
    std::string tree = TRY(history_git(history, folder, store, {"write-tree"}));
    return trim_white_space(tree);
}

Result<std::optional<std::string>> history_store_open(HistoryState& history, const std::string& folder,
                                                      bool automatic) {
    if (automatic && !history.config().enabled)
        return std::nullopt;
    fs::path store = history_store_path(history, folder);
    // Held until the return, across creating, staging and mending, because history_git removes
    // lock files after a failure and must not hit another command's.
    std::lock_guard guard(history.store_lock(store));
    // Anything at the store's name is the store, a damaged one too: it is mended, never made over.
    bool exists = entry_exists(store);
    // The folder's own git ends each name with a zero byte, so counting those counts files: 30000
    // pass, 30001 do not. Where that listing fails, as outside a repository, no limit applies.
    if (automatic && !exists) {
        // A first automatic snapshot of a huge repository would copy all of it before a prompt.
        if (auto listed = git_run(folder, {"ls-files", "-z"}))
            if (static_cast<size_t>(std::count(listed->begin(), listed->end(), '\0')) > automatic_file_limit)
                return std::nullopt;
    }
    if (!exists)
        TRY_VOID(history_store_create(history, folder, store));
    auto tree = history_snapshot_tree(history, folder, store);
    // A failure in a store made just now is answered as it is; only one that existed before is
    // worth mending.
    if (tree || !exists)
        return tree;
    auto mended = history_store_mend(history, folder, store);
    if (!mended) {
        log_warn("hist  snapshot store " + store.string() + " could not be mended: " + mended.error());
        return fail(tree.error());
    }
    // False means that git opens the store, so the trouble lies elsewhere and the first error is
    // the useful one.
    if (!*mended)
        return fail(tree.error());
    // One more try after mending; its error, if any, is final.
    return TRY(history_snapshot_tree(history, folder, store));
}

Result<std::optional<std::string>> history_tree_before_prompt(HistoryState& history,
                                                              const std::string& folder) {
    return history_store_open(history, folder, true);
}

// The commit gets no parent, so deleting one snapshot's ref never leaves it reachable through a
// newer one. That is what lets prune_store free old content.
Result<std::optional<Snapshot>> history_commit(HistoryState& history, const std::string& folder,
                                               const std::string& tree, std::string_view label,
                                               const std::string& kind) {
    TRY_VOID(check_revision(tree));
    fs::path store = history_store_path(history, folder);
    std::lock_guard guard(history.store_lock(store));
    std::vector<SnapshotRef> refs = history_list_refs(history, folder, store);
    const SnapshotRef* newest = refs.empty() ? nullptr : &refs.front();

    // Compares trees as text, so `tree` has to be the full id that rev-parse prints. When the
    // newest tree cannot be read, the snapshot is recorded.
    if (kind != "manual" && newest) {
        auto newest_tree = history_git(history, folder, store, {"rev-parse", newest->commit + "^{tree}"});
        if (newest_tree && trim_white_space(*newest_tree) == tree)
            return std::nullopt;
    }

    std::string message = snapshot_message(label);
    uint64_t time_ms = static_cast<uint64_t>(now_ms());
    // Keeps names unique and in order when the clock stands still or goes back: with the newest at
    // 5000 and the clock at 4000 the new one gets 5001. An equal time and kind would overwrite the
    // older ref.
    if (newest)
        time_ms = std::max(time_ms, newest->time_ms + 1);
    // git dates have whole seconds: 1700000000123 becomes "1700000000 +0000", and the milliseconds
    // survive in the ref name.
    std::string date = std::to_string(time_ms / 1000) + " +0000";
    GitEnv env = history_env(store, folder);
    env.insert(env.end(), {{"GIT_AUTHOR_NAME", identity_name},
                           {"GIT_AUTHOR_EMAIL", identity_email},
                           {"GIT_COMMITTER_NAME", identity_name},
                           {"GIT_COMMITTER_EMAIL", identity_email},
                           {"GIT_AUTHOR_DATE", date},
                           {"GIT_COMMITTER_DATE", date}});
    // A user's commit.gpgSign must not have a snapshot wait on a signing prompt.
    std::string commit = trim_white_space(
        TRY(git_run_input(folder, {"commit-tree", "--no-gpg-sign", tree}, env, message + "\n")));
    // Until a ref names it the commit is unreachable, and the gc in prune_store could drop it, so
    // this comes before pruning.
    TRY(history_git(history, folder, store, {"update-ref", ref_name(time_ms, kind), commit}));

    prune_store(history, folder, store);
    return Snapshot{commit, message, kind, time_ms};
}

Result<std::vector<SnapshotRef>> history_read_refs(HistoryState& history, const std::string& folder,
                                                   const fs::path& store) {
    std::string listing =
        TRY(history_git(history, folder, store,
                        {"for-each-ref", "--sort=-refname",
                         "--format=%(refname)%1f%(objectname)%1f%(contents:subject)", "refs/snap"}));
    return history_parse_refs(listing);
}

// An unreadable store looks like an empty one: prune_store then deletes nothing, and
// history_commit records without comparing.
std::vector<SnapshotRef> history_list_refs(HistoryState& history, const std::string& folder,
                                           const fs::path& store) {
    return history_read_refs(history, folder, store).value_or(std::vector<SnapshotRef>{});
}

// Keeps the order of the listing and skips lines that do not fit instead of failing, so a foreign
// ref below refs/snap does no harm.
std::vector<SnapshotRef> history_parse_refs(std::string_view text) {
    std::vector<SnapshotRef> refs;
    for (std::string line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields = split(line, '\x1f');
        if (fields.size() < 2)
            continue;
        const std::string& refname = fields[0];
        std::string_view last = refname;
        if (size_t slash = last.rfind('/'); slash != std::string_view::npos)
            last.remove_prefix(slash + 1);
        // The first dash ends the time, so a kind may hold dashes itself.
        size_t dash = last.find('-');
        if (dash == std::string_view::npos)
            continue;
        auto time_ms = ref_time(last.substr(0, dash));
        if (!time_ms)
            continue;
        // The full refname is kept because update-ref needs it to delete the snapshot.
        refs.push_back({refname, fields[1], fields.size() > 2 ? fields[2] : "",
                        std::string(last.substr(dash + 1)), *time_ms});
    }
    return refs;
}
