/*
 * Turns the saved phone settings into a PhoneStore and hands out copies of the live one. Text from
 * phones.json is parsed, then checked key by key against the expected types. One value of the
 * wrong kind discards the whole document, so a caller gets either every stored value or the plain
 * defaults, not a mixture.
 */
#include "phone/store.hpp"

#include "core/files.hpp"

namespace fs = std::filesystem;

namespace {

// An absent key counts as valid and leaves the field's default; only a present value that read
// refuses gives false.
template <typename Read>
bool read_key(const Json& object, const char* key, Read read) {
    auto found = object.find(key);
    return found == object.end() || read(*found);
}

std::optional<PhoneStore> parse_store(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    PhoneStore store;
    bool valid =
        read_key(object, "enabled",
                 [&](const Json& v) { return v.is_boolean() && (store.enabled = v.get<bool>(), true); }) &&
        read_key(object, "port",
                 [&](const Json& v) {
                     // The range is checked before narrowing: 70000 is refused here, where a bare
                     // conversion to 16 bits would give 4464.
                     return v.is_number_unsigned() && v.get<uint64_t>() <= 65535 &&
                            (store.port = v.get<uint16_t>(), true);
                 }) &&
        read_key(object, "address",
                 [&](const Json& v) {
                     if (v.is_null())
                         return true;
                     return v.is_string() && (store.address = v.get<std::string>(), true);
                 }) &&
        read_key(
            object, "address_manual",
            [&](const Json& v) { return v.is_boolean() && (store.address_manual = v.get<bool>(), true); }) &&
        read_key(object, "awake",
                 [&](const Json& v) { return v.is_boolean() && (store.awake = v.get<bool>(), true); }) &&
        read_key(object, "phones", [&](const Json& v) { return v.is_array() && (store.phones = v, true); });
    if (!valid)
        return std::nullopt;
    return store;
}

} // namespace

PhoneStore phone_store_read(const fs::path& data_dir) {
    auto text = read_file(data_dir / "phones.json");
    if (!text)
        return {};
    auto parsed = json_parse_strict(*text);
    if (!parsed)
        return {};
    return parse_store(*parsed).value_or(PhoneStore{});
}

PhoneStore PhoneState::snapshot() const {
    // The copy is made while the lock is held, so the caller's store is consistent and needs no
    // lock.
    std::lock_guard guard(lock_);
    return store_;
}
