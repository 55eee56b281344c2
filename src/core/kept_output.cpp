#include "core/kept_output.hpp"

#include "core/utf8.hpp"

#include <algorithm>

void KeptOutput::append(std::string_view bytes) {
    total_ += bytes.size();
    size_t to_head = std::min(bytes.size(), head_cap_ - head_.size());
    head_.append(bytes.substr(0, to_head));
    bytes.remove_prefix(to_head);
    if (bytes.empty())
        return;
    if (bytes.size() >= tail_cap_) {
        tail_.assign(bytes.substr(bytes.size() - tail_cap_));
        return;
    }
    tail_.append(bytes);
    // Trimmed once it holds twice the tail, so each byte is moved at most once on average.
    if (tail_.size() > 2 * tail_cap_)
        tail_.erase(0, tail_.size() - tail_cap_);
}

uint64_t KeptOutput::left_out() const { return total_ - head_.size() - std::min(tail_.size(), tail_cap_); }

std::string KeptOutput::text() const {
    if (left_out() == 0)
        return head_ + tail_;
    std::string_view head(head_);
    head = head.substr(0, utf8_whole_prefix(head));
    std::string_view tail(tail_);
    tail.remove_prefix(tail.size() - std::min(tail.size(), tail_cap_));
    // A character begun before the tail is left out whole.
    for (int skipped = 0;
         skipped < 3 && !tail.empty() && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80; ++skipped)
        tail.remove_prefix(1);
    std::string text(head);
    text += "\n[… " + std::to_string(total_ - head.size() - tail.size()) + " bytes of output left out …]\n";
    text += tail;
    return text;
}
