// The path operations of the pages ("plugin:path|…"): the known folders, and joining and taking
// apart paths as texts. Nothing here reads the disk.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// $NAME when it is an absolute path, else the folder below the home folder.
Result<fs::path> xdg_folder(const char* variable, const char* below_home) {
    // getenv gives null for an unset variable, so the pointer is tested before its first
    // character. An empty value fails the test for "/" and counts as unset.
    const char* set = std::getenv(variable);
    if (set && set[0] == '/')
        return fs::path(set);
    auto home = user_home();
    if (!home)
        return fail("the home folder is not known");
    // With the home folder /home/u and XDG_CACHE_HOME unset or set to "cache", the cache folder is
    // /home/u/.cache.
    return *home / below_home;
}

// `args` is needed only to word the error for an unknown name. Names are compared exactly,
// including case.
Result<fs::path> known_folder(const Args& args, const std::string& name) {
    if (name == "home") {
        auto home = user_home();
        if (!home)
            return fail("the home folder is not known");
        return *home;
    }
    if (name == "config")
        return xdg_folder("XDG_CONFIG_HOME", ".config");
    if (name == "data")
        return xdg_folder("XDG_DATA_HOME", ".local/share");
    if (name == "cache")
        return xdg_folder("XDG_CACHE_HOME", ".cache");
    if (name == "temp") {
        const char* set = std::getenv("TMPDIR");
        return fs::path(set && set[0] == '/' ? set : "/tmp");
    }
    if (name == "appData")
        return data_dir();
    if (name == "appLog")
        return data_dir() / "logs";
    if (name == "resource")
        return executable_path().parent_path();
    return fail(args.invalid("directory",
                             "expected one of \"home\", \"config\", \"data\", \"cache\", \"temp\", "
                             "\"appData\", \"appLog\", \"resource\""));
}

// Without "." and ".." steps and without a trailing "/"; "." for nothing at all.
std::string normal(const fs::path& path) {
    // Works on the text alone, so links are not followed: "a/link/.." is "a" wherever the link
    // leads. lexically_normal can leave a slash at the end, as in "/a/b/.." giving "/a/"; the loop
    // takes it off but stops at one character, so that "/" survives.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text.empty() ? "." : text;
}

Result<Json> path_resolve_directory(const Json& json) {
    Args args("plugin:path|resolve_directory", json);
    fs::path folder = TRY(known_folder(args, TRY(args.c_text("directory"))));
    std::optional<std::string> below = TRY(args.optional_c_text("path"));
    // `path` goes through operator/, so an absolute one replaces the folder, and ".." steps are
    // worked out on the joined text.
    return Json(normal(below ? folder / *below : folder));
}

// Each absolute path starts again; the first relative one is taken from the current folder.
Result<Json> path_resolve(const Json& json) {
    std::vector<std::string> parts = TRY(Args("plugin:path|resolve", json).c_texts("paths"));
    std::error_code ignored;
    // With the error code, a failure gives an empty path and no exception; relative parts then
    // stay relative.
    fs::path resolved = fs::current_path(ignored);
    for (const std::string& part : parts)
        resolved /= part;
    return Json(normal(resolved));
}

Result<Json> path_normalize(const Json& json) {
    return Json(normal(TRY(Args("plugin:path|normalize", json).c_text("path"))));
}

Result<Json> path_join(const Json& json) {
    std::vector<std::string> parts = TRY(Args("plugin:path|join", json).c_texts("paths"));
    fs::path joined;
    // Starts from nothing, not from the current folder: "a", "..", "b" give "b", and an empty list
    // gives ".". An absolute part drops what came before it.
    for (const std::string& part : parts)
        joined /= part;
    return Json(normal(joined));
}

Result<Json> path_dirname(const Json& json) {
    std::string path = TRY(Args("plugin:path|dirname", json).c_text("path"));
    // Normalised first, so "/a/b/" gives "/a" and not "/a/b". A lone name such as "a" has an empty
    // parent and fails, while "/" is its own parent.
    fs::path parent = fs::path(normal(path)).parent_path();
    if (parent.empty())
        return fail("the path " + quoted_literal(path) + " has no parent");
    return Json(parent.string());
}

Result<Json> path_extname(const Json& json) {
    std::string path = TRY(Args("plugin:path|extname", json).c_text("path"));
    std::string extension = fs::path(normal(path)).extension().string();
    // The extension includes its dot, so a name ending in a bare dot gives "." and counts as
    // having none, like ".profile". "a.tar.gz" gives "gz".
    if (extension.size() < 2)
        return fail("the path " + quoted_literal(path) + " has no extension");
    return Json(extension.substr(1));
}

Result<Json> path_basename(const Json& json) {
    Args args("plugin:path|basename", json);
    std::string path = TRY(args.c_text("path"));
    std::optional<std::string> ext = TRY(args.optional_c_text("ext"));
    std::string name = fs::path(normal(path)).filename().string();
    // "/" has an empty file name, and an empty path has become "."; neither names anything.
    if (name.empty() || name == "." || name == "/")
        return fail("the path " + quoted_literal(path) + " has no name");
    // The ending is cut as plain text: "a.txt" loses ".txt" and becomes "a", but with "txt" it
    // becomes "a.". The size test keeps a name that equals the ending, so the answer is never
    // empty.
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
        name.resize(name.size() - ext->size());
    return Json(name);
}

Result<Json> path_is_absolute(const Json& json) {
    // Tested as given, without normalising.
    return Json(fs::path(TRY(Args("plugin:path|is_absolute", json).c_text("path"))).is_absolute());
}

using enum CommandKind;

const Command commands[] = {
    {"plugin:path|resolve_directory", Sync, path_resolve_directory},
    {"plugin:path|resolve", Sync, path_resolve},
    {"plugin:path|normalize", Sync, path_normalize},
    {"plugin:path|join", Sync, path_join},
    {"plugin:path|dirname", Sync, path_dirname},
    {"plugin:path|extname", Sync, path_extname},
    {"plugin:path|basename", Sync, path_basename},
    {"plugin:path|is_absolute", Sync, path_is_absolute},
};

} // namespace

std::span<const Command> desktop_paths_commands() { return commands; }
