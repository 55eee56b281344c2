#pragma once

#include "sessions/consoles.hpp"

class BroadcastChannel;
class ChunkPool;
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// One console as the phones see it: its size and the tail of its raw output.
struct MirrorTab {
    uint16_t cols = 0;
    uint16_t rows = 0;
    std::string scrollback;
    bool truncated = false; // the start has been cut away at least once
    // The phones' channel place from which this tab's output is not yet in `scrollback`.
    uint64_t live_from = 0;
    // The tab id as every chunk sent to the phones names it, made once.
    std::shared_ptr<const std::string> shared_id;
};

// Every running console's size and recent output, kept whether or not a phone listens, so that a
// phone opening a console later sees its screen at once.
class ConsoleMirror : public ConsoleListener {
public:
    static constexpr size_t scrollback_limit = 640000;
    static constexpr size_t scrollback_kept = 512000;
    static constexpr size_t max_tabs = 64;

    // Announces sizes, exits and output on `phones`, which outlives the mirror.
    explicit ConsoleMirror(BroadcastChannel& phones);

    bool has_tab(const std::string& id) const;
    // A copy taken under the lock: every byte appended before it, none after.
    std::optional<MirrorTab> tab(const std::string& id) const;
    size_t tab_count() const;

    void console_size(const std::string& id, uint16_t cols, uint16_t rows, bool new_tab) override;
    void console_removed(const std::string& id) override;
    // Appends, and holds the console while a phone is far behind on what the mirror sends.
    void console_output(const std::string& id, std::string_view bytes,
                        const std::shared_ptr<ConsoleFlow>& flow) override;

private:
    friend void mirror_set_size(ConsoleMirror&, const std::string&, uint16_t, uint16_t, bool);
    friend void mirror_remove_tab(ConsoleMirror&, const std::string&);
    friend void mirror_append(ConsoleMirror&, const std::string&, std::string_view);
    std::optional<std::chrono::steady_clock::time_point> append(const std::string& id, std::string_view bytes,
                                                                std::function<void()> resume);

    BroadcastChannel& phones_;
    std::shared_ptr<ChunkPool> chunks_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, MirrorTab> tabs_;
};

void mirror_set_size(ConsoleMirror& mirror, const std::string& id, uint16_t cols, uint16_t rows,
                     bool new_tab);
void mirror_remove_tab(ConsoleMirror& mirror, const std::string& id);
void mirror_append(ConsoleMirror& mirror, const std::string& id, std::string_view bytes);
