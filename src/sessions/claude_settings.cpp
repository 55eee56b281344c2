/*
 * Adds or removes the application's hook groups in a JSON settings file and keeps what else is
 * there. global_hooks_set drives it: claude_settings_read parses the file, edited_settings changes
 * the tree in memory, and replace_settings makes the backup and swaps the new text in by rename. A
 * failure at any of these steps leaves the settings file as it was. The answer then comes from
 * reading the file again, so it tells what is on disk rather than what was meant to be written.
 */
#include "sessions/claude_settings.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "platform/folders.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 16 MiB, for reading the settings and for reading them again to make the backup.
constexpr size_t settings_file_limit = 16 << 20;

// Goes by the command's text, not by the exact path, so an entry written for another install
// folder or in other letter case is still recognised: `'/opt/Tallowbrook/app' --hook` matches.
bool is_application_hook(const Json& hook) {
    if (!hook.is_object())
        return false;
    auto command = hook.find("command");
    if (command == hook.end() || !command->is_string())
        return false;
    std::string lowered = to_lower_ascii(command->get<std::string>());
    return lowered.find("tallowbrook") != std::string::npos && lowered.find("--hook") != std::string::npos;
}

// The pointer leads into `group`, so it holds only while that value lives unchanged; null means
// there is no array to walk.
const Json* group_hooks(const Json& group) {
    if (!group.is_object())
        return nullptr;
    auto hooks = group.find("hooks");
    return hooks != group.end() && hooks->is_array() ? &*hooks : nullptr;
}

// One matching hook is enough, even among the user's own, which is why removal works hook by hook.
bool is_application_group(const Json& group) {
    const Json* hooks = group_hooks(group);
    if (!hooks)
        return false;
    for (const Json& hook : *hooks)
        if (is_application_hook(hook))
            return true;
    return false;
}

// The groups without the application's hooks. A user's hook sharing a group with ours stays; a group
// is dropped only when nothing of the user's is left in it.
Json without_application_hooks(const Json& groups) {
    Json kept = Json::array();
    for (const Json& group : groups) {
        // Malformed groups also take this way and are copied as they are; past it, group_hooks
        // cannot give null.
        if (!is_application_group(group)) {
            kept.push_back(group);
            continue;
        }
        Json others = Json::array();
        for (const Json& hook : *group_hooks(group))
            if (!is_application_hook(hook))
                others.push_back(hook);
        // Only a group emptied by the removal ends here; one the user left with an empty list was
        // copied above.
        if (others.empty())
            continue;
        // Copying the whole group first keeps its matcher and other keys; [user's, ours] becomes
        // [user's].
        Json trimmed = group;
        trimmed["hooks"] = std::move(others);
        kept.push_back(std::move(trimmed));
    }
    return kept;
}

// Removes before it adds, so enabling twice leaves one entry per event, and a changed command
// replaces the old one.
Result<Json> edited_settings(Json root, const fs::path& path, const std::string& command, bool enable) {
    if (!root.is_object())
        return fail(path.string() + " is not a JSON object; not touching it");
    if (!root.contains("hooks"))
        root["hooks"] = Json::object();
    Json& hooks = root["hooks"];
    if (!hooks.is_object())
        return fail("\"hooks\" in settings.json is not an object; not touching it");
    for (const HookEvent& event : HOOK_EVENTS) {
        std::string name(event.name);
        if (!hooks.contains(name))
            hooks[name] = Json::array();
        Json& groups = hooks[name];
        // A value of another type is left alone and gets no hook, even when enabling.
        if (!groups.is_array())
            continue;
        groups = without_application_hooks(groups);
        if (enable)
            groups.push_back(make_hook_entry(command, event.takes_matcher));
    }
    // The loop above put an empty list under each event that was absent, so these are dropped
    // again, along with any other empty list under "hooks".
    Json pruned = Json::object();
    for (auto& [key, value] : hooks.items())
        if (!(value.is_array() && value.empty()))
            pruned[key] = std::move(value);
    if (pruned.empty())
        root.erase("hooks");
    else
        hooks = std::move(pruned);
    return root;
}

// A symbolic link is kept: the new content goes beside the file it points to.
fs::path link_target(const fs::path& path) {
    // Renaming onto a link would replace the link itself, hence the walk to its end. A relative
    // target counts from the link's own folder: `/a/s.json` pointing to `b/s.json` gives
    // `/a/b/s.json`. The hop limit ends a circle of links.
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(current, ec))
            return current;
        fs::path next = fs::read_symlink(current, ec);
        if (ec)
            return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

Result<void> write_with_mode(const fs::path& path, std::string_view text, std::optional<mode_t> mode) {
    // O_NOFOLLOW refuses a link standing at this name, and O_NONBLOCK keeps the open from waiting
    // on a pipe without a reader.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                       mode.value_or(0666)));
    if (!fd)
        return fail(os_error(errno));
    Result<void> written;
    // The mode given to open is cut by the umask and ignored for a file that already exists;
    // fchmod sets the exact bits before any text goes in.
    if (mode && ::fchmod(fd.get(), *mode) != 0)
        written = fail(os_error(errno));
    // A write may take only part of the text, so the rest is offered again until none is left.
    while (written && !text.empty()) {
        ssize_t put = ::write(fd.get(), text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            written = fail(os_error(errno));
            break;
        }
        text.remove_prefix(static_cast<size_t>(put));
    }
    // The content must be on disk before the caller renames the file into place, or a crash could
    // leave the new name with missing content.
    if (written && ::fsync(fd.get()) != 0)
        written = fail(os_error(errno));
    if (fd.close() != 0 && written)
        written = fail(os_error(errno));
    return written;
}

Result<void> replace_settings(const fs::path& settings, const std::string& text) {
    fs::path target = link_target(settings);
    struct stat metadata {};
    std::optional<mode_t> mode;
    // stat follows links, so the mode is that of the real file. When it fails there is no backup,
    // and the new file's mode comes from 0666 and the umask.
    if (::stat(settings.c_str(), &metadata) != 0) {
        if (target.has_parent_path())
            TRY_VOID(make_dirs(target.parent_path()));
    } else {
        // The file may hold API keys: its copies keep its mode.
        mode = metadata.st_mode & 07777;
        fs::path backup = settings;
        backup += ".tallowbrook-backup";
        std::error_code ec;
        // An existing backup is kept, so later edits do not overwrite the content from before the
        // first one.
        if (!fs::exists(backup, ec)) {
            auto old = read_file(settings, settings_file_limit);
            if (!old)
                return fail("backup: " + old.error());
            if (auto copied = write_with_mode(backup, *old, mode); !copied)
                return fail("backup: " + copied.error());
        }
    }
    // The temporary file sits in the target's folder because rename cannot cross file systems:
    // `settings.json` is written as `settings.json.tallowbrook-tmp`.
    fs::path temp = target;
    temp.replace_extension("json.tallowbrook-tmp");
    TRY_VOID(write_with_mode(temp, text, mode));
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail("replace " + settings.string() + ": " + os_error(errno));
    return {};
}

} // namespace

// A quote in the path closes the string, adds an escaped quote and opens it again: `/opt/it's/app`
// becomes `'/opt/it'\''s/app' --hook`.
std::string hook_command_line(const fs::path& exe) {
    // Claude Code runs hook commands through /bin/sh, where `$`, backquotes and `\` stay live inside
    // double quotes; single quotes keep the path literal.
    return "'" + replace_all(exe.string(), "'", "'\\''") + "' --hook";
}

Json make_hook_entry(const std::string& command, bool takes_matcher) {
    Json hook = Json::object();
    hook["type"] = "command";
    hook["command"] = command;
    hook["timeout"] = 5;
    Json group = Json::object();
    group["hooks"] = Json::array({hook});
    if (takes_matcher)
        group["matcher"] = "*";
    return group;
}

fs::path claude_user_settings_path() {
    fs::path relative = fs::path(".claude") / "settings.json";
    auto home = user_home();
    return home ? *home / relative : relative;
}

// Valid JSON of another type, such as a list, is returned too; callers check for an object
// themselves.
Result<Json> claude_settings_read(const fs::path& path) {
    struct stat metadata {};
    // Only a missing file counts as empty. Other stat errors go on to the read, so that a file
    // which exists but cannot be reached is not taken for a blank one.
    if (::stat(path.c_str(), &metadata) != 0 && errno == ENOENT)
        return Json::object();
    std::string text = TRY(read_file(path, settings_file_limit));
    if (!is_valid_utf8(text))
        return fail("read " + path.string() + ": stream did not contain valid UTF-8");
    if (trim(text).empty())
        return Json::object();
    auto parsed = json_parse_strict(text);
    if (!parsed)
        return fail(path.string() + " is not valid JSON (" + parsed.error() + "); not touching it");
    return std::move(*parsed);
}

// An unreadable or malformed file gives false, the same as one without the hooks.
bool global_hooks_present(const fs::path& path) {
    auto root = claude_settings_read(path);
    if (!root || !root->is_object())
        return false;
    auto hooks = root->find("hooks");
    if (hooks == root->end() || !hooks->is_object())
        return false;
    for (const HookEvent& event : HOOK_EVENTS) {
        if (event.name == "PermissionRequest")
            continue;
        auto groups = hooks->find(std::string(event.name));
        if (groups == hooks->end() || !groups->is_array())
            return false;
        bool found = false;
        for (const Json& group : *groups)
            found = found || is_application_group(group);
        if (!found)
            return false;
    }
    return true;
}

Result<bool> global_hooks_set(const fs::path& settings, const fs::path& exe, bool enable) {
    // The lambda gives TRY something to return from, so success and failure both reach the log
    // line below.
    auto changed = [&]() -> Result<void> {
        Json root = TRY(claude_settings_read(settings));
        Json edited = TRY(edited_settings(std::move(root), settings, hook_command_line(exe), enable));
        return replace_settings(settings, json_pretty(edited) + "\n");
    }();
    log_info(std::string("global hooks ") + (enable ? "install" : "remove") + " -> " +
             (changed ? std::string("Ok(())") : "Err(" + debug_quoted(changed.error()) + ")"));
    if (!changed)
        return fail(changed.error());
    // A removal that worked therefore gives false, not true.
    return global_hooks_present(settings);
}
