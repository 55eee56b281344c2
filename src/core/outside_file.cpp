/*
 * Opens regular files and reads them in bounded pieces: whole, by range, by prefix or as lines.
 * The size that fstat gives at the open sizes the buffers and ends a line stream. LineStream
 * borrows the file's descriptor and keeps unread bytes between `begin_` and `end_` of one buffer.
 * There next_line cuts single lines from the runs that next_lines returns, and next_lines calls
 * read_more when no line feed is left. `start` must come before either.
 */
#include "core/outside_file.hpp"

#include "core/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t stream_chunk = 1 << 20;

} // namespace

Result<OutsideFile> OutsideFile::open(const fs::path& path, Links links) {
    // O_NOFOLLOW concerns only the last part of the path: links among the folders above it are
    // still followed.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    UniqueFd owned(::open(path.c_str(), flags));
    if (!owned)
        return fail(os_error(errno));
    struct stat facts {};
    if (::fstat(owned.get(), &facts) != 0)
        return fail(os_error(errno));
    if (!S_ISREG(facts.st_mode))
        return fail(std::string(not_regular));
    return OutsideFile(std::move(owned), facts);
}

std::string OutsideFile::read_range(uint64_t offset, uint64_t max_bytes) const {
    std::string bytes;
    // Sized once from the file's length and read straight into place: a 24 MiB tail is held once.
    if (size() > offset)
        bytes.reserve(static_cast<size_t>(std::min(max_bytes, size() - offset)));
    while (bytes.size() < max_bytes) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(stream_chunk, max_bytes - bytes.size()));
        size_t had = bytes.size();
        ssize_t got = 0;
        // Reads straight into the string's new room, and the returned length drops what was not
        // filled: with 100 bytes held, a failed read leaves 100.
        bytes.resize_and_overwrite(had + want, [&](char* data, size_t) {
            got = ::pread(fd(), data + had, want, static_cast<off_t>(offset + had));
            return had + static_cast<size_t>(std::max<ssize_t>(got, 0));
        });
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
    }
    return bytes;
}

Result<std::optional<std::string>> OutsideFile::read_whole(size_t limit, size_t& size) const {
    size = static_cast<size_t>(this->size());
    if (size > limit)
        return std::optional<std::string>();
    std::string contents;
    contents.reserve(size);
    char buffer[65536];
    for (;;) {
        // This moves the descriptor's own position, so reading starts where an earlier `read`
        // ended; read_range uses pread and leaves it alone.
        ssize_t got = ::read(fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(os_error(errno));
        // Counted before the bytes are kept, so a file that grew past the limit is given up
        // without storing the excess. At the end `got` is 0 and this is the true length, also for
        // a file that reported 0.
        size = contents.size() + static_cast<size_t>(got);
        if (got == 0)
            return std::optional<std::string>(std::move(contents));
        if (size > limit)
            return std::optional<std::string>();
        contents.append(buffer, static_cast<size_t>(got));
    }
}

void LineStream::start(const OutsideFile& file, uint64_t offset) {
    fd_ = file.fd();
    read_to_ = offset;
    // An offset beyond the file gives an empty stream: with offset 900 and size 500 both ends are
    // 900 and the first read wants 0 bytes. Without the max, the subtraction in read_more would
    // wrap around.
    stop_at_ = std::max(offset, file.size());
    begin_ = end_ = scanned_ = 0;
    skipping_ = at_end_ = failed_ = false;
    skipped_ = 0;
    lines_ = {};
}

// One more read behind the bytes kept; false at the end or on a read error.
bool LineStream::read_more() {
    if (at_end_ || failed_)
        return false;
    // Moves the unread bytes to the front to make room, which overwrites views handed out before.
    // `scanned_` counts from `begin_`, so it stays right.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(stream_chunk, stop_at_ - read_to_));
    if (want == 0) {
        at_end_ = true;
        return false;
    }
    if (buffer_.size() < end_ + want + padding)
        buffer_.resize(end_ + want + padding);
    for (;;) {
        ssize_t got = ::pread(fd_, buffer_.data() + end_, want, static_cast<off_t>(read_to_));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed_ = true;
        if (got <= 0) {
            at_end_ = true; // shorter than it was: it was cut while read
            return false;
        }
        end_ += static_cast<size_t>(got);
        read_to_ += static_cast<uint64_t>(got);
        return true;
    }
}

std::optional<std::string_view> LineStream::next_lines() {
    for (;;) {
        // Taken anew in each round, because read_more may move the bytes or reallocate the buffer.
        std::string_view kept(buffer_.data() + begin_, end_ - begin_);
        if (skipping_) {
            // The rest of a line too long to hold: none of it is kept.
            size_t feed = kept.find('\n');
            if (feed == std::string_view::npos) {
                begin_ = end_;
            } else {
                begin_ += feed + 1;
                skipping_ = false;
                ++skipped_;
                continue;
            }
        } else if (!kept.empty()) {
            // Looks from the back for the last line feed, so one run may hold many lines, and only
            // in bytes not searched before: with 3 MiB kept and 2 MiB scanned, just the last 1 MiB
            // is searched.
            const void* last = ::memrchr(kept.data() + scanned_, '\n', kept.size() - scanned_);
            if (last) {
                size_t whole = static_cast<size_t>(static_cast<const char*>(last) - kept.data()) + 1;
                begin_ += whole;
                scanned_ = 0;
                return kept.substr(0, whole);
            }
            scanned_ = kept.size();
            // The bytes held are dropped at once and the rest as it arrives; the line is counted
            // only when its end is found, so it counts once.
            if (kept.size() > max_line_) {
                skipping_ = true;
                begin_ = end_;
                scanned_ = 0;
            }
        }
        if (!read_more()) {
            if (skipping_) {
                skipping_ = false;
                ++skipped_;
            }
            // After a read error the unfinished bytes are withheld, as they may be half a line. At
            // a plain end they are the last line, which lacks its line feed.
            if (end_ == begin_ || failed_)
                return std::nullopt;
            std::string_view last(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            scanned_ = 0;
            return last;
        }
    }
}

std::optional<std::string_view> LineStream::next_line() {
    for (;;) {
        if (lines_.empty()) {
            auto more = next_lines();
            if (!more)
                return std::nullopt;
            lines_ = *more;
        }
        size_t feed = lines_.find('\n');
        std::string_view line = lines_.substr(0, feed);
        lines_.remove_prefix(feed == std::string_view::npos ? lines_.size() : feed + 1);
        // A line over the limit can still arrive whole inside a run: with a limit of 10, one read
        // may bring a line of 12 bytes and its line feed. A "\r" counts towards the length.
        if (line.size() > max_line_) {
            ++skipped_;
            continue;
        }
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    }
}

Result<std::optional<std::string>> read_file_limited(const fs::path& path, size_t limit, size_t& size) {
    OutsideFile file = TRY(OutsideFile::open(path));
    return file.read_whole(limit, size);
}

Result<std::string> read_file(const fs::path& path, size_t limit) {
    size_t size = 0;
    auto read = read_file_limited(path, limit, size);
    if (!read)
        return fail("read " + path.string() + ": " + read.error());
    // The outer result carries a read error; an empty inner optional means the file was over the
    // limit.
    if (!*read)
        return fail("read " + path.string() + ": larger than " + std::to_string(limit) + " bytes");
    return std::move(**read);
}

Result<std::string> read_file_prefix(const fs::path& path, size_t limit) {
    OutsideFile file = TRY(OutsideFile::open(path));
    std::string contents;
    contents.reserve(std::min<uint64_t>(limit, file.size()));
    char buffer[65536];
    while (contents.size() < limit) {
        // Asks for no more than is still missing: a limit of 70000 is met by reads of 65536 and
        // 4464 bytes.
        ssize_t got = ::read(file.fd(), buffer, std::min(sizeof buffer, limit - contents.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(os_error(errno));
        if (got == 0)
            break;
        contents.append(buffer, static_cast<size_t>(got));
    }
    return contents;
}
