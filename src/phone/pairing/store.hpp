#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "phone/pairing/refusal.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a phone may do, ordered view < reply < full.
enum class PhoneLevel { View, Reply, Full };

struct PushSub {
    std::string endpoint;
    std::string p256dh;
    std::string auth;
};

struct PhoneNotify {
    bool needs = true;
    bool done = false;
    bool text = false;
};

struct Phone {
    std::string id;       // 12 lower-case hex digits
    std::string name;     // at most 40 characters, no control characters
    std::string key_hash; // SHA-256 of the phone's token in hex; the token itself is never kept
    PhoneLevel level = PhoneLevel::Reply;
    uint64_t created_ms = 0;
    uint64_t seen_ms = 0;
    std::optional<PushSub> push;
    PhoneNotify notify;
    std::optional<std::string> tail_ip;
};

// Phone access settings and the paired phones, as phones.json holds them (in this key order).
struct PhoneStore {
    bool enabled = false;
    uint16_t port = 8790;
    std::string address;
    bool address_manual = false;
    bool awake = true;
    std::vector<Phone> phones; // oldest pairing first
};

// The code the computer shows, in memory only.
struct PairingCode {
    std::string code;
    int64_t until_ms = 0; // the last millisecond at which it is accepted
};

std::string_view phone_level_name(PhoneLevel level);
std::optional<PhoneLevel> phone_level_from_name(std::string_view name);
Json phone_notify_json(const PhoneNotify& notify);

// The file's content, all or nothing: an error for anything a strict reader refuses (a repeated key, a
// wrong type, a missing required member, an unknown level). Records may also be arrays in field order.
Result<PhoneStore> phone_store_parse(std::string_view text);
std::string phone_store_text(const PhoneStore& store);

struct HttpHead;

struct PairedPhone {
    Phone phone;
    std::string cookie; // id "." token: the only place the token goes
};

// The store as the whole application shares it. Its three locks are taken one at a time, never two
// at once; every result is a copy. Every change of the settings or phones is written to phones.json
// while the store lock is still held, so the file follows the order of the changes.
class PhoneStoreHandle {
public:
    // Reads phones.json in the data folder; a missing or refused file gives the defaults (a refused
    // one is kept aside first).
    explicit PhoneStoreHandle(const std::filesystem::path& data_dir);

    const std::filesystem::path& path() const { return path_; }

    PhoneStore snapshot() const;
    std::optional<Phone> find(const std::string& id) const;
    // Changes the phone with that id and saves; nothing when no phone has it.
    void update(const std::string& id, const std::function<void(Phone&)>& change);
    Result<void> set_level(const std::string& id, PhoneLevel level);
    void remove(const std::string& id);
    size_t remove_all();
    // Changes the settings; then a port of 1023 or less becomes 8790, the address is normalised, and
    // the store is saved.
    void edit(const std::function<void(PhoneStore&)>& change);

    void pair_set(PairingCode code);
    void pair_clear();
    // The pending code's expiry while `now_ms` is before it.
    std::optional<int64_t> pair_until(int64_t now_ms) const;

    // A phone entering a code (pairing.cpp).
    std::expected<PairedPhone, PhoneRefusal> pair(std::string_view code, std::string_view name,
                                                  int64_t now_ms);
    // Until when wrong codes block pairing, while they do at `now_ms`.
    std::optional<int64_t> pair_locked_until(int64_t now_ms) const;
    // The phone a request's `tbp` cookie names (cookies.cpp).
    std::expected<Phone, PhoneRefusal> from_cookie(const HttpHead& head, int64_t now_ms);

private:
    void save_locked() const;

    std::filesystem::path path_;
    mutable std::mutex store_lock_;
    PhoneStore store_;
    mutable std::mutex pairing_lock_;
    std::optional<PairingCode> pairing_;
    mutable std::mutex tries_lock_;
    std::vector<int64_t> wrong_tries_; // oldest first
};
