#include "app/stores.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"

#include <array>
#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The application's own files in the data folder: a page must never read or replace them.
// (Its other files, such as usage-cache.json, hold a "-" and so are out of reach already.)
constexpr std::array reserved_names = {"state", "endpoint", "edits", "jobs", "phones"};

bool is_store_name(const std::string& name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!(c >= 'a' && c <= 'z') && c != '_')
            return false;
    for (const char* reserved : reserved_names)
        if (name == reserved)
            return false;
    return true;
}

// Far more than the pages keep; a file past it is not read.
constexpr size_t store_file_limit = 64 << 20;

// The stored value, none when there is no file; the error says why an existing file cannot be taken.
Result<std::optional<Json>> read_json_file(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        return std::nullopt;
    std::string text = TRY(read_file(path, store_file_limit));
    if (!is_valid_utf8(text))
        return fail("it is not UTF-8");
    std::string_view rest = text;
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (rest.starts_with(bom))
        rest.remove_prefix(bom.size());
    return std::optional<Json>(TRY(json_parse(rest)));
}

Json load_json_file(const fs::path& path) {
    return read_json_file(path).value_or(std::nullopt).value_or(nullptr);
}

} // namespace

// The next save would replace an unreadable state and with it every session, root and setting the
// pages keep: it is moved aside first, and the pages start afresh.
Json store_load(const fs::path& data_dir) {
    fs::path path = data_dir / "state.json";
    auto value = read_json_file(path);
    if (value)
        return value->value_or(nullptr);
    fs::path aside = path;
    aside += ".unreadable";
    std::string kept = ::rename(path.c_str(), aside.c_str()) == 0 ? "kept as state.json.unreadable"
                                                                  : "not kept aside: " + os_error(errno);
    log_warn("ui    state.json could not be read (" + value.error() + "); " + kept);
    return nullptr;
}

Result<void> store_save(const fs::path& data_dir, const Json& value) {
    return write_file_atomic(data_dir / "state.json",
                             value.dump(2, ' ', false, Json::error_handler_t::replace));
}

Result<fs::path> kv_file_path(const fs::path& data_dir, const std::string& name) {
    if (!is_store_name(name))
        return fail("bad store name " + quoted_literal(name));
    return data_dir / (name + ".json");
}

Result<Json> kv_load(const fs::path& data_dir, const std::string& name) {
    return load_json_file(TRY(kv_file_path(data_dir, name)));
}

Result<void> kv_save(const fs::path& data_dir, const std::string& name, const Json& value) {
    return write_file_atomic(TRY(kv_file_path(data_dir, name)), json_dump(value));
}
