/*
 * Keeps the last size and the tail of the raw output per console id, and passes sizes, exits and
 * output on to the listening phones. The three free functions do the work, and the listener
 * methods forward to them. Size and exit events go out after the mirror's lock is released, output
 * goes out under it, so only output is strictly ordered with the store. A size must arrive before
 * output, since output for an id without an entry is dropped.
 */
#include "phone/mirror.hpp"

#include "core/json.hpp"
#include "phone/broadcast.hpp"

// Until a phone socket listens, the mirror only keeps its store: nothing is built for nobody.
namespace {

void announce(BroadcastChannel& phones, const Json& event) {
    if (phones.receiver_count() > 0)
        phones.send(GatewayMessage::text(json_dump(event)));
}

} // namespace

void mirror_set_size(ConsoleMirror& mirror, const std::string& id, uint16_t cols, uint16_t rows,
                     bool new_tab) {
    {
        std::lock_guard guard(mirror.lock_);
        // A new id that finds the store full empties it completely instead of choosing one tab to
        // evict. A known id takes no extra room, and a plain resize skips this check.
        if (new_tab && mirror.tabs_.size() >= ConsoleMirror::max_tabs && !mirror.tabs_.contains(id))
            mirror.tabs_.clear();
        MirrorTab& tab = mirror.tabs_[id];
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
        // Erasing an unknown id does nothing, yet its exit is still announced.
        mirror.tabs_.erase(id);
    }
    announce(mirror.phones_, {{"ev", "exit"}, {"id", id}});
}

void mirror_append(ConsoleMirror& mirror, const std::string& id, std::string_view bytes) {
    std::lock_guard guard(mirror.lock_);
    auto found = mirror.tabs_.find(id);
    if (found == mirror.tabs_.end())
        return;
    MirrorTab& tab = found->second;
    tab.scrollback.append(bytes);
    if (tab.scrollback.size() > ConsoleMirror::scrollback_limit) {
        // Drops the oldest bytes and keeps exactly scrollback_kept of the newest; the subtraction
        // needs that constant to be no larger than the limit.
        tab.scrollback.erase(0, tab.scrollback.size() - ConsoleMirror::scrollback_kept);
        tab.truncated = true;
    }
    // Under the mirror lock, so every socket sees the chunks in the order the scrollback holds them.
    if (mirror.phones_.receiver_count() > 0)
        mirror.phones_.send(GatewayMessage::console(std::make_shared<const std::string>(id),
                                                    std::make_shared<const std::string>(bytes)));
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
    return found->second;
}

size_t ConsoleMirror::tab_count() const {
    std::lock_guard guard(lock_);
    return tabs_.size();
}

void ConsoleMirror::console_size(const std::string& id, uint16_t cols, uint16_t rows, bool new_tab) {
    mirror_set_size(*this, id, cols, rows, new_tab);
}

void ConsoleMirror::console_removed(const std::string& id) { mirror_remove_tab(*this, id); }

void ConsoleMirror::console_output(const std::string& id, std::string_view bytes) {
    mirror_append(*this, id, bytes);
}
