/*
 * Keeps session templates as one JSON file each and converts them from and to JSON. Reading goes
 * through template_file_read, which tells a missing file (no value) from a bad one (an error): the
 * listing skips both, while saving passes a bad one to keep_unreadable_aside before writing. The
 * id is not stored in the file. It comes from the name on saving and from the file name on
 * listing, so two names with the same id share one file and the later save replaces the earlier.
 */
#include "sessions/templates.hpp"

#include "core/files.hpp"
#include "core/store_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "platform/open.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <limits>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t id_limit = 60;
constexpr size_t template_file_limit = 1 << 20;

fs::path templates_dir(const fs::path& data_dir) { return data_dir / "templates"; }

// An absent key leaves `out` at its default. A key set to null counts as present and is an error,
// as it is not a string.
Result<void> read_text_key(const Json& object, const char* key, std::string& out) {
    auto found = object.find(key);
    if (found == object.end())
        return {};
    if (!found->is_string())
        return fail(std::string("`") + key + "` must be a string");
    out = found->get<std::string>();
    return {};
}

// 0 becomes 1 and 9 becomes 4. template_decode accepts any 32-bit value, so reading from the
// folder and saving both pass through here.
uint32_t clamp_tries(uint32_t tries) { return std::clamp<uint32_t>(tries, 1, 4); }

Result<Template> template_parse(std::string_view text) {
    if (!is_valid_utf8(text))
        return fail("it is not UTF-8");
    // Drops UTF-8 byte order marks, three bytes each, ahead of the JSON text.
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return template_decode(TRY(json_parse_strict(text)));
}

Result<std::optional<Template>> template_file_read(const fs::path& path) {
    auto text = TRY(read_store_text(path, template_file_limit));
    if (!text)
        return std::nullopt;
    return std::optional<Template>(TRY(template_parse(*text)));
}

// One entry of the folder: none for anything that is not a readable, valid template file. Such a
// file stays as it is (the user may be editing it) until a template saved under its name would
// replace it.
std::optional<Template> template_read(const fs::path& path, const std::string& stem) {
    // Folds an error and a missing file, such as one deleted during the listing, into the same
    // "none".
    auto decoded = template_file_read(path).value_or(std::nullopt);
    if (!decoded)
        return std::nullopt;
    // The file name decides the id, whatever an `id` key in the file says, because template_delete
    // builds the path from it. File names can hold invalid UTF-8, hence the lossy conversion.
    decoded->id = utf8_lossy(stem);
    decoded->tries = clamp_tries(decoded->tries);
    return std::move(*decoded);
}

} // namespace

Result<Template> template_decode(const Json& value) {
    if (!value.is_object())
        return fail("a template must be an object");
    // Checks presence only: an empty name or folder passes here and is refused by template_save.
    for (const char* required : {"name", "folder"})
        if (!value.contains(required))
            return fail(std::string("missing field `") + required + "`");
    Template item;
    TRY_VOID(read_text_key(value, "id", item.id));
    TRY_VOID(read_text_key(value, "name", item.name));
    TRY_VOID(read_text_key(value, "folder", item.folder));
    TRY_VOID(read_text_key(value, "prompt", item.prompt));
    TRY_VOID(read_text_key(value, "model", item.model));
    TRY_VOID(read_text_key(value, "mode", item.mode));
    if (auto found = value.find("worktree"); found != value.end()) {
        if (!found->is_boolean())
            return fail("`worktree` must be true or false");
        item.worktree = found->get<bool>();
    }
    if (auto found = value.find("tries"); found != value.end()) {
        // -1 and 2.0 are refused by the type test, and anything above 4294967295 by the range
        // test, before the cast could cut it down.
        if (!found->is_number_unsigned() || found->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
            return fail("`tries` must be an unsigned 32-bit integer");
        item.tries = static_cast<uint32_t>(found->get<uint64_t>());
    }
    return item;
}

Json template_to_json(const Template& item) {
    return Json{
        {"id", item.id},       {"name", item.name}, {"folder", item.folder},     {"prompt", item.prompt},
        {"model", item.model}, {"mode", item.mode}, {"worktree", item.worktree}, {"tries", item.tries}};
}

// " My App (v2)! " gives "my-app-v2": the space and "(" share one "-", and the one left by ")!" is
// dropped at the end. A name without ASCII letters or digits gives "template".
std::string template_id_from_name(std::string_view name) {
    std::string id;
    for (char c : trim_white_space(name)) {
        if (c >= 'A' && c <= 'Z')
            id.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            id.push_back(c);
        else if (!id.empty() && id.back() != '-')
            id.push_back('-'); // the bytes of one non-ASCII character give one "-" as well
    }
    while (!id.empty() && id.back() == '-')
        id.pop_back();
    if (id.size() > id_limit)
        id.resize(id_limit);
    return id.empty() ? "template" : id;
}

std::vector<Template> templates_list(const fs::path& data_dir) {
    std::vector<Template> found;
    fs::path folder = templates_dir(data_dir);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return found;
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        // The length test leaves out a file called just ".json", whose id would be empty.
        if (name.size() <= 5 || !name.ends_with(".json"))
            continue;
        if (auto item = template_read(folder / name, name.substr(0, name.size() - 5)))
            found.push_back(std::move(*item));
    }
    ::closedir(listing);
    // Each name is lower-cased once, and the index leads back to its template after sorting. Equal
    // names stay in the order the folder listing gave them.
    std::vector<std::pair<std::string, size_t>> keys;
    for (size_t i = 0; i < found.size(); ++i)
        keys.emplace_back(unicode_lower(found[i].name), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Template> sorted;
    for (const auto& [key, index] : keys)
        sorted.push_back(std::move(found[index]));
    return sorted;
}

Result<std::string> template_save(const fs::path& data_dir, const Template& item) {
    std::string name = trim_white_space(item.name);
    if (name.empty())
        return fail("give the template a name");
    if (trim_white_space(item.folder).empty())
        return fail("a template needs a folder");
    fs::path folder = templates_dir(data_dir);
    TRY_VOID(make_dirs(folder));
    std::string id = template_id_from_name(name);
    Template stored = item;
    stored.name = name;
    stored.tries = clamp_tries(item.tries);
    Json record = template_to_json(stored);
    record.erase("id");
    Json file = Json::object();
    // Puts `tries` ahead of the other keys, which follow in the record's order. Reading finds keys
    // by name, so the order matters only to someone looking at the file.
    file["tries"] = record["tries"];
    for (auto it = record.begin(); it != record.end(); ++it)
        if (it.key() != "tries")
            file[it.key()] = it.value();
    fs::path path = folder / (id + ".json");
    // Has to come before the write, which replaces the old contents. A missing or valid earlier
    // file is no error, and a valid one is simply replaced.
    if (auto earlier = template_file_read(path); !earlier)
        keep_unreadable_aside(path, earlier.error());
    TRY_VOID(write_file_atomic(path, json_pretty(file) + "\n"));
    return id;
}

Result<void> template_delete(const fs::path& data_dir, const std::string& id) {
    // The id becomes part of a path, so "/" and "." are refused and "../x" cannot lead out of the
    // folder. Upper case and "_" are allowed although template_id_from_name never makes them,
    // because a file put there by hand is listed under its own name.
    bool valid = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
    if (!valid)
        return fail("bad template id " + quoted_literal(id));
    fs::path path = templates_dir(data_dir) / (id + ".json");
    if (::unlink(path.c_str()) != 0)
        return fail(os_error(errno));
    return {};
}

Result<void> templates_folder(const fs::path& data_dir) {
    fs::path folder = templates_dir(data_dir);
    TRY_VOID(make_dirs(folder));
    return open_path(folder.string());
}
