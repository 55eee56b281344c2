/*
 * Keeps the phone settings and paired phones in memory and mirrors them in phones.json. Reading
 * goes from strict JSON through read_store down to each phone's parts, and TRY hands the first
 * error up, so one bad record refuses the whole text. Methods that change the store hold
 * store_lock_ while they change it and call save_locked(). The pending pairing code has its own
 * lock and is never written to the file.
 */
#include "phone/pairing/store.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/json_fields.hpp"
#include "core/store_file.hpp"
#include "phone/pairing/address.hpp"

#include <algorithm>
#include <initializer_list>

namespace fs = std::filesystem;

namespace {

// A few phones' records; far less than this.
constexpr size_t phones_file_limit = 4 << 20;

// A record may be an array of its values in field order: it is read as the object it stands for.
Result<Json> as_object(const Json& value, std::initializer_list<const char*> fields) {
    // Anything but an array passes unchanged, and JsonFields::of then judges it.
    if (!value.is_array())
        return value;
    if (value.size() > fields.size())
        return fail("too many values");
    Json object = Json::object();
    size_t index = 0;
    for (const char* field : fields) {
        // A short array is allowed: its last fields are simply absent. For notify, [true, true]
        // gives needs and done, and text falls back to false; a required field that is absent
        // fails in the caller.
        if (index == value.size())
            break;
        object[field] = value[index++];
    }
    return object;
}

Result<PushSub> read_sub(const Json& value) {
    Json object = TRY(as_object(value, {"endpoint", "p256dh", "auth"}));
    auto fields = TRY(JsonFields::of(object));
    return PushSub{TRY(fields.text("endpoint")), TRY(fields.text("p256dh")), TRY(fields.text("auth"))};
}

// The fallbacks repeat the defaults of PhoneNotify, so an absent member and a new phone mean the
// same.
Result<PhoneNotify> read_notify(const Json& value) {
    Json object = TRY(as_object(value, {"needs", "done", "text"}));
    auto fields = TRY(JsonFields::of(object));
    return PhoneNotify{TRY(fields.boolean_or("needs", true)), TRY(fields.boolean_or("done", false)),
                       TRY(fields.boolean_or("text", false))};
}

Result<Phone> read_phone(const Json& value) {
    // This order is part of the file format, because array records are matched by position. A new
    // field belongs at the end; anywhere else it would shift the values of existing records.
    Json object = TRY(as_object(
        value, {"id", "name", "key_hash", "level", "created_ms", "seen_ms", "push", "notify", "tail_ip"}));
    auto fields = TRY(JsonFields::of(object));
    Phone phone;
    phone.id = TRY(fields.text("id"));
    phone.name = TRY(fields.text("name"));
    phone.key_hash = TRY(fields.text("key_hash"));
    auto level = phone_level_from_name(TRY(fields.text("level")));
    // An unknown level is an error and not a default, so a phone is never given rights the file
    // did not name.
    if (!level)
        return fail("unknown level");
    phone.level = *level;
    phone.created_ms = TRY(fields.u64("created_ms"));
    phone.seen_ms = TRY(fields.u64("seen_ms"));
    // A null push counts as no subscription. A null notify gets no such treatment and goes on to
    // read_notify.
    if (const Json* push = fields.find("push"); push && !push->is_null())
        phone.push = TRY(read_sub(*push));
    if (const Json* notify = fields.find("notify"))
        phone.notify = TRY(read_notify(*notify));
    phone.tail_ip = TRY(fields.optional_text("tail_ip"));
    return phone;
}

// Every setting may be absent and then keeps its default; one that is present with a wrong type is
// an error.
Result<PhoneStore> read_store(const Json& value) {
    Json object = TRY(as_object(value, {"enabled", "port", "address", "address_manual", "awake", "phones"}));
    auto fields = TRY(JsonFields::of(object));
    PhoneStore store;
    store.enabled = TRY(fields.boolean_or("enabled", false));
    if (const Json* port = fields.find("port")) {
        // The range is checked on the 64-bit value, since the narrowing below would wrap: 70000
        // would become 4464. Ports up to 1023 pass here and are replaced only by edit().
        if (!port->is_number_unsigned() || port->get<uint64_t>() > 65535)
            return fail("bad port");
        store.port = port->get<uint16_t>();
    }
    if (const Json* address = fields.find("address")) {
        if (!address->is_string())
            return fail("bad address");
        store.address = address->get<std::string>();
    }
    store.address_manual = TRY(fields.boolean_or("address_manual", false));
    store.awake = TRY(fields.boolean_or("awake", true));
    if (const Json* phones = fields.find("phones")) {
        if (!phones->is_array())
            return fail("bad phones");
        for (const Json& phone : *phones)
            store.phones.push_back(TRY(read_phone(phone)));
    }
    return store;
}

Json phone_json(const Phone& phone) {
    Json out = {{"id", phone.id},
                {"name", phone.name},
                {"key_hash", phone.key_hash},
                {"level", phone_level_name(phone.level)},
                {"created_ms", phone.created_ms},
                {"seen_ms", phone.seen_ms}};
    // push and tail_ip are left out when empty, and read_phone takes their absence as empty, so a
    // written store reads back the same.
    if (phone.push)
        out["push"] = {
            {"endpoint", phone.push->endpoint}, {"p256dh", phone.push->p256dh}, {"auth", phone.push->auth}};
    out["notify"] = phone_notify_json(phone.notify);
    if (phone.tail_ip)
        out["tail_ip"] = *phone.tail_ip;
    return out;
}

} // namespace

std::string_view phone_level_name(PhoneLevel level) {
    switch (level) {
    case PhoneLevel::View:
        return "view";
    case PhoneLevel::Reply:
        return "reply";
    case PhoneLevel::Full:
        return "full";
    }
    // Reached only for a value outside the enum.
    return "reply";
}

// Searches by phone_level_name, so the spellings live in one place. The match is exact: "Full"
// gives nothing.
std::optional<PhoneLevel> phone_level_from_name(std::string_view name) {
    for (PhoneLevel level : {PhoneLevel::View, PhoneLevel::Reply, PhoneLevel::Full})
        if (phone_level_name(level) == name)
            return level;
    return std::nullopt;
}

Json phone_notify_json(const PhoneNotify& notify) {
    return {{"needs", notify.needs}, {"done", notify.done}, {"text", notify.text}};
}

Result<PhoneStore> phone_store_parse(std::string_view text) {
    return read_store(TRY(json_parse_strict(text)));
}

std::string phone_store_text(const PhoneStore& store) {
    Json phones = Json::array();
    for (const Phone& phone : store.phones)
        phones.push_back(phone_json(phone));
    Json out = {{"enabled", store.enabled}, {"port", store.port},
                {"address", store.address}, {"address_manual", store.address_manual},
                {"awake", store.awake},     {"phones", std::move(phones)}};
    return json_pretty(out);
}

// A file that cannot be read is kept aside, so that the next change does not replace the phones and
// settings it held.
PhoneStoreHandle::PhoneStoreHandle(const fs::path& data_dir)
    : path_(data_dir / "phones.json"),
      store_(load_store_file(path_, phones_file_limit, phone_store_parse).value_or(PhoneStore{})) {}

// The caller must hold store_lock_; the mutex is not recursive, so this cannot take it again. A
// failed write is only logged: the change stays in memory, and the next save writes the whole
// store again.
void PhoneStoreHandle::save_locked() const {
    (void)make_dirs(path_.parent_path(), true);
    if (auto written = write_file_atomic(path_, phone_store_text(store_)); !written)
        log_warn("phone: could not save " + path_.string() + ": " + written.error());
}

// One copy under one lock gives settings and phones that belong together, though they may be out
// of date as soon as it returns.
PhoneStore PhoneStoreHandle::snapshot() const {
    std::lock_guard guard(store_lock_);
    return store_;
}

std::optional<Phone> PhoneStoreHandle::find(const std::string& id) const {
    std::lock_guard guard(store_lock_);
    for (const Phone& phone : store_.phones)
        if (phone.id == id)
            return phone;
    return std::nullopt;
}

// The callback runs with store_lock_ held, so it must not call a method of this handle that takes
// that lock, such as snapshot() or find(). The reference is valid only during the call. The file
// is written even if the callback changed nothing.
void PhoneStoreHandle::update(const std::string& id, const std::function<void(Phone&)>& change) {
    std::lock_guard guard(store_lock_);
    for (Phone& phone : store_.phones)
        if (phone.id == id) {
            change(phone);
            save_locked();
            return;
        }
}

// Unlike update(), this reports an id that is gone, so the caller can tell the user.
Result<void> PhoneStoreHandle::set_level(const std::string& id, PhoneLevel level) {
    std::lock_guard guard(store_lock_);
    for (Phone& phone : store_.phones)
        if (phone.id == id) {
            phone.level = level;
            save_locked();
            return {};
        }
    return fail("That phone is not paired any more.");
}

// An unknown id leaves the file untouched.
void PhoneStoreHandle::remove(const std::string& id) {
    std::lock_guard guard(store_lock_);
    size_t removed = std::erase_if(store_.phones, [&](const Phone& phone) { return phone.id == id; });
    if (removed > 0)
        save_locked();
}

// Saves even when there was no phone to remove.
size_t PhoneStoreHandle::remove_all() {
    std::lock_guard guard(store_lock_);
    size_t count = store_.phones.size();
    store_.phones.clear();
    save_locked();
    return count;
}

// The callback is bound by the same rule as in update(): no calls back into the handle.
void PhoneStoreHandle::edit(const std::function<void(PhoneStore&)>& change) {
    std::lock_guard guard(store_lock_);
    change(store_);
    // Done after the callback, so it holds for every edit: a port of 80 is stored as 8790. A low
    // port that came from the file is also corrected by the first edit, whatever that edit was
    // about.
    if (store_.port <= 1023)
        store_.port = 8790;
    store_.address = https_address_normalize(store_.address);
    save_locked();
}

// Replaces any pending code, so at most one works at a time.
void PhoneStoreHandle::pair_set(PairingCode code) {
    std::lock_guard guard(pairing_lock_);
    pairing_ = std::move(code);
}

void PhoneStoreHandle::pair_clear() {
    std::lock_guard guard(pairing_lock_);
    pairing_.reset();
}

// From until_ms on this reports nothing, while pair() still takes the code in that very
// millisecond. An expired code is not cleared here; it stays until it is entered, replaced or
// cancelled.
std::optional<int64_t> PhoneStoreHandle::pair_until(int64_t now_ms) const {
    std::lock_guard guard(pairing_lock_);
    if (pairing_ && pairing_->until_ms > now_ms)
        return pairing_->until_ms;
    return std::nullopt;
}
