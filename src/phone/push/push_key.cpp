#include "phone/push/push_key.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "platform/seal.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t key_file_limit = 65536;

// The key the file holds, or none for any fault: a new key then takes its place.
std::optional<PushKey> read_push_key(const fs::path& file) {
    size_t size = 0;
    auto text = read_file_limited(file, key_file_limit, size);
    if (!text || !*text)
        return std::nullopt;
    auto document = json_parse_strict(**text);
    if (!document || !document->is_object())
        return std::nullopt;
    auto sealed = document->find("sealed");
    if (sealed == document->end() || !sealed->is_string())
        return std::nullopt;
    auto key_text = unseal_secret(sealed->get<std::string>());
    if (!key_text)
        return std::nullopt;
    auto scalar = base64url_decode(*key_text);
    if (!scalar)
        return std::nullopt;
    return p256_key_from_scalar(*scalar);
}

} // namespace

Result<std::string> push_public_key_text(const PushKey& key) {
    return base64url_encode(TRY(p256_public_point(key)));
}

Result<PushKey> load_push_key(const fs::path& data_dir) {
    fs::path file = data_dir / "push-key.json";
    if (auto key = read_push_key(file))
        return *key;
    PushKey key = p256_new_key();
    std::string sealed = TRY(seal_secret(base64url_encode(key.scalar)));
    TRY_VOID(make_dirs(data_dir, true));
    // Replaced whole: a crash while writing must not lose the key, or every phone's subscription
    // would go with it.
    if (auto written = write_file_atomic(file, json_dump(Json{{"sealed", sealed}})); !written)
        return fail(file.string() + ": " + written.error());
    return key;
}

Result<PushKey> PushKeyCell::get() {
    std::call_once(once_, [this] { held_ = load_push_key(data_dir_); });
    return *held_;
}

Result<std::string> PushKeyCell::public_key_text() { return push_public_key_text(TRY(get())); }
