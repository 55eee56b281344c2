#pragma once

#include "core/result.hpp"
#include "phone/push/p256.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// The one P-256 key pair of this installation: every Web Push message is signed with it, and the
// phones' browsers subscribe with its public half. Kept sealed in push-key.json in the data folder.
using PushKey = P256Key;

// The public point in base64url without padding: 87 characters.
Result<std::string> push_public_key_text(const PushKey& key);

// The key in push-key.json; a file that is missing or cannot be read back for any reason is
// replaced by a new key. Fails only when the new key cannot be sealed, its folder made or the file
// written (then with the file's path and the reason).
Result<PushKey> load_push_key(const std::filesystem::path& data_dir);

// The key, loaded on first need and then held with its outcome for the cell's life; the
// application keeps one for the process, so a failure is tried again only at the next start.
// Callers that ask while the first load runs wait for its result.
class PushKeyCell {
public:
    explicit PushKeyCell(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
    Result<PushKey> get();
    // The public key text, or the held error unchanged.
    Result<std::string> public_key_text();

private:
    std::filesystem::path data_dir_;
    std::once_flag once_;
    std::optional<Result<PushKey>> held_;
};
