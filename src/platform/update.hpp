#pragma once

// Self-update: a manifest over HTTPS names the newest release and its package for this machine; the
// package passes the minisign check before anything is unpacked, then the program's files are
// replaced in place. Restarting is the caller's.
#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct UpdateSettings {
    std::string endpoint;   // the manifest's https address
    std::string public_key; // Base64 of the minisign public-key file; empty: none is configured
    std::string current_version;
    std::filesystem::path program_folder;
    // A package download that brings less than 1 KB a second for this long is given up.
    unsigned slow_seconds = 30;
};

struct UpdateOffer {
    std::string version;
    std::string current_version;
    std::string date;
    std::string notes; // Markdown
};

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished } kind;
    std::optional<uint64_t> content_length; // Started: the size, when the server gave it
    uint64_t chunk_length = 0;              // Progress: bytes since the previous event
};

using DownloadObserver = std::function<void(const DownloadEvent&)>;

// Blocking calls for a thread of the caller's; safe to call from several threads.
class SelfUpdate {
public:
    explicit SelfUpdate(UpdateSettings settings);
    ~SelfUpdate();

    // None when the manifest offers nothing newer for this machine. What it found is kept for install().
    Result<std::optional<UpdateOffer>> check();

    // Downloads the release the last check found and checks its signature; answers its version. The
    // package waits beside the program for install().
    Result<std::string> download(const DownloadObserver& observe);
    // Puts the downloaded release in place; answers its version.
    Result<std::string> install();
    // Both at once.
    Result<std::string> install(const DownloadObserver& observe);

    struct State; // the implementation's own

private:
    std::unique_ptr<State> state_;
};
