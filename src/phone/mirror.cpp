#include "phone/mirror.hpp"

// The phones' size and exit messages and the live console chunks go out with the gateway; until it
// runs, nobody listens and the mirror only keeps its store.

void mirror_set_size(ConsoleMirror& mirror, const std::string& id, uint16_t cols, uint16_t rows,
                     bool new_tab) {
    std::lock_guard guard(mirror.lock_);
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

void mirror_remove_tab(ConsoleMirror& mirror, const std::string& id) {
    std::lock_guard guard(mirror.lock_);
    mirror.tabs_.erase(id);
}

void mirror_append(ConsoleMirror& mirror, const std::string& id, std::string_view bytes) {
    std::lock_guard guard(mirror.lock_);
    auto found = mirror.tabs_.find(id);
    if (found == mirror.tabs_.end())
        return;
    MirrorTab& tab = found->second;
    tab.scrollback.append(bytes);
    if (tab.scrollback.size() > ConsoleMirror::scrollback_limit) {
        tab.scrollback.erase(0, tab.scrollback.size() - ConsoleMirror::scrollback_kept);
        tab.truncated = true;
    }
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
