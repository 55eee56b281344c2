#include "phone/push/push_key.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/store_file.hpp"
#include "core/text.hpp"
#include "platform/seal.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t key_file_limit = 65536;

Result<PushKey> push_key_parse(std::string_view text) {
    Json document = TRY(json_parse_strict(text));
    auto sealed = document.is_object() ? document.find("sealed") : document.end();
    if (sealed == document.end() || !sealed->is_string())
        return fail("it holds no sealed key");
    std::string key_text = TRY(unseal_secret(sealed->get<std::string>()));
    std::string scalar = TRY(base64url_decode(key_text));
    auto key = p256_key_from_scalar(scalar);
    if (!key)
        return fail("the sealed key is not a P-256 key");
    return std::move(*key);
}

} // namespace

Result<std::string> push_public_key_text(const PushKey& key) {
    return base64url_encode(TRY(p256_public_point(key)));
}

Result<PushKey> load_push_key(const fs::path& data_dir) {
    fs::path file = data_dir / "push-key.json";
    // A key that cannot be read is kept aside before a new one takes its place: the phones'
    // subscriptions were made for it.
    if (auto key = load_store_file(file, key_file_limit, push_key_parse))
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
