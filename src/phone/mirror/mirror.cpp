/*
 * Stores sizes and recent output per console and feeds them to the phones' channel, slowing a
 * console when phones lag. Output is stored and sent within one hold of the mirror's lock, and
 * tab() reads the channel's next place under the same lock, so a snapshot and the live stream can
 * be joined without a gap or a repeat. Wakes and resumes set off by an append run while that lock
 * is held, so they must not call back into the mirror.
 */
#include "phone/mirror/mirror.hpp"

#include "core/json.hpp"
#include "phone/mirror/broadcast.hpp"
#include "phone/mirror/chunk_pool.hpp"

// Until a phone socket listens, the mirror only keeps its store: nothing is built for nobody.
namespace {

void announce(BroadcastChannel& phones, const Json& event) {
    if (phones.receiver_count() > 0)
        phones.send(GatewayMessage::text(json_dump(event)));
}

} // namespace

ConsoleMirror::ConsoleMirror(BroadcastChannel& phones) : phones_(phones), chunks_(ChunkPool::make()) {}

void mirror_set_size(ConsoleMirror& mirror, const std::string& id, uint16_t cols, uint16_t rows,
                     bool new_tab) {
    {
        std::lock_guard guard(mirror.lock_);
        if (new_tab && mirror.tabs_.size() >= ConsoleMirror::max_tabs && !mirror.tabs_.contains(id))
            mirror.tabs_.clear();
        MirrorTab& tab = mirror.tabs_[id];
        // Entries are created only in this function, so append can rely on shared_id being set.
        // The reset for a new tab leaves it in place.
        if (!tab.shared_id)
            tab.shared_id = std::make_shared<const std::string>(id);
        if (new_tab) {
            tab.scrollback.clear();
            tab.truncated = false;
        }
        tab.cols = cols;
        tab.rows = rows;
    }
    announce(mirror.phones_, {{"ev", "size"}, {"id", id}, {"cols", cols}, {"rows", rows}});
}

void mirror_remove_tab(ConsoleMirror& mirror, const std::string& id) {
    {
        std::lock_guard guard(mirror.lock_);
        mirror.tabs_.erase(id);
    }
    announce(mirror.phones_, {{"ev", "exit"}, {"id", id}});
}

void mirror_append(ConsoleMirror& mirror, const std::string& id, std::string_view bytes) {
    (void)mirror.append(id, bytes, nullptr);
}

// With `resume`, the chunk is sent paced: the time until which its console should hold.
std::optional<std::chrono::steady_clock::time_point>
ConsoleMirror::append(const std::string& id, std::string_view bytes, std::function<void()> resume) {
    std::lock_guard guard(lock_);
    auto found = tabs_.find(id);
    if (found == tabs_.end())
        return std::nullopt;
    MirrorTab& tab = found->second;
    tab.scrollback.append(bytes);
    if (tab.scrollback.size() > ConsoleMirror::scrollback_limit) {
        // At 640001 bytes the first 128001 go and 512000 stay. The next cut then comes only after
        // more than 128000 further bytes, which keeps this move of the whole tail rare.
        tab.scrollback.erase(0, tab.scrollback.size() - ConsoleMirror::scrollback_kept);
        tab.truncated = true;
    }
    // Under the mirror lock, so every socket sees the chunks in the order the scrollback holds them.
    if (phones_.receiver_count() == 0)
        return std::nullopt;
    auto message = GatewayMessage::console(tab.shared_id, chunks_->copy(bytes));
    if (!resume) {
        phones_.send(std::move(message));
        return std::nullopt;
    }
    return phones_.send_paced(std::move(message), std::move(resume));
}

bool ConsoleMirror::has_tab(const std::string& id) const {
    std::lock_guard guard(lock_);
    return tabs_.contains(id);
}

std::optional<MirrorTab> ConsoleMirror::tab(const std::string& id) const {
    std::lock_guard guard(lock_);
    auto found = tabs_.find(id);
    if (found == tabs_.end())
        return std::nullopt;
    // Appends send under this lock, so what the channel holds before this place is in the copy.
    MirrorTab copy = found->second;
    // If this is 40, a chunk of this tab at place 39 is already in the scrollback, and one at 40
    // is not.
    copy.live_from = phones_.next_sequence();
    return copy;
}

size_t ConsoleMirror::tab_count() const {
    std::lock_guard guard(lock_);
    return tabs_.size();
}

void ConsoleMirror::console_size(const std::string& id, uint16_t cols, uint16_t rows, bool new_tab) {
    mirror_set_size(*this, id, cols, rows, new_tab);
}

void ConsoleMirror::console_removed(const std::string& id) { mirror_remove_tab(*this, id); }

void ConsoleMirror::console_output(const std::string& id, std::string_view bytes,
                                   const std::shared_ptr<ConsoleFlow>& flow) {
    // Read before the chunk is sent, because a phone may catch up and the resume may run before
    // append has even returned; a count read afterwards could not tell that resume apart.
    uint64_t resumes = flow->resumes_so_far();
    // Weak, because the channel may keep this resume after the console is gone.
    auto until = append(id, bytes, [weak = std::weak_ptr<ConsoleFlow>(flow)] {
        if (auto held = weak.lock())
            held->resume_for_others();
    });
    if (until)
        flow->hold_for_others(*until, resumes);
}
