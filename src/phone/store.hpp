#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Phone access settings and the paired phones, as phones.json holds them.
struct PhoneStore {
    bool enabled = false;
    uint16_t port = 8790;
    std::optional<std::string> address;
    bool address_manual = false;
    bool awake = true;
    Json phones = Json::array(); // paired phones, kept as stored until phone pairing is built
};

// Reads phones.json; absent keys take their defaults; an absent, unreadable or invalid file (a
// duplicate key included) gives the all-default store.
PhoneStore phone_store_read(const std::filesystem::path& data_dir);

// The phone side of the application: the store under its lock and the path it lives at.
class PhoneState {
public:
    PhoneState(PhoneStore store, std::filesystem::path path)
        : store_(std::move(store)), path_(std::move(path)) {}
    PhoneStore snapshot() const;
    std::optional<uint16_t> gateway_port() const { return std::nullopt; } // no gateway runs yet
    size_t connected_count() const { return 0; }

private:
    mutable std::mutex lock_;
    PhoneStore store_;
    std::filesystem::path path_;
};

inline PhoneStore phone_store_snapshot(const PhoneState& phone) { return phone.snapshot(); }
