#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What is kept of a child's output, which may never end: its first `head` bytes and its last `tail`
// bytes, and the count of those between. It never holds more than head + 2 × tail bytes.
class KeptOutput {
public:
    KeptOutput(size_t head, size_t tail) : head_cap_(head), tail_cap_(tail) {}

    void append(std::string_view bytes);

    uint64_t left_out() const;

    // The whole output when nothing was left out. Otherwise the head, a line saying how many bytes
    // were left out, and the tail, with no character cut in two at either side of the note.
    std::string text() const;

private:
    size_t head_cap_;
    size_t tail_cap_;
    std::string head_;
    std::string tail_; // its last tail_cap_ bytes are the tail
    uint64_t total_ = 0;
};
