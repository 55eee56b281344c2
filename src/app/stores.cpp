#include "app/stores.hpp"

#include "core/files.hpp"
#include "core/store_file.hpp"
#include "core/text.hpp"

#include <array>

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

Result<Json> parse_store_text(std::string_view text) {
    if (!is_valid_utf8(text))
        return fail("it is not UTF-8");
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (text.starts_with(bom))
        text.remove_prefix(bom.size());
    return json_parse(text);
}

// The next save would replace an unreadable store, and with it every session, root and setting the
// pages keep: it is kept aside first, and the pages start afresh.
Json load_json_file(const fs::path& path) {
    return load_store_file(path, store_file_limit, parse_store_text).value_or(nullptr);
}

} // namespace

Json store_load(const fs::path& data_dir) { return load_json_file(data_dir / "state.json"); }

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
