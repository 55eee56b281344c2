#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

// Every file the program reads came from outside it (transcripts, repositories, Claude Code's
// configuration, documents, the data folder's stores, the snapshot stores, the log, /proc), and this
// is the one way src/ opens a file for reading; tools/check-reads.sh refuses any other. The open
// never waits (O_NONBLOCK: a FIFO or a device cannot hold it), never reaches a child (O_CLOEXEC)
// and never takes a terminal (O_NOCTTY); then only a regular file, as the open descriptor says, is
// read, so a link swapped in between a look and the open changes nothing. Every read is bounded by
// a limit of the caller's; a stream of lines, by the size the file had when it was opened.
class OutsideFile {
public:
    enum class Links { Follow, Refuse };

    static constexpr std::string_view not_regular = "not a regular file";

    // Errors are the system's text, or `not_regular`.
    static Result<OutsideFile> open(const std::filesystem::path& path, Links links = Links::Follow);

    int fd() const { return fd_.get(); }
    const struct stat& facts() const { return facts_; }
    // Its size when it was opened (0 for the files of /proc, which are read to their end).
    uint64_t size() const { return static_cast<uint64_t>(facts_.st_size); }

    // At most `max_bytes` from `offset`, as raw bytes. A read error keeps what was read before it.
    std::string read_range(uint64_t offset, uint64_t max_bytes) const;

    // The whole file to its end when that is at most `limit` bytes; none when it holds more (also
    // when it grows past the limit while read), with `size` set to its size or to what was read.
    Result<std::optional<std::string>> read_whole(size_t limit, size_t& size) const;

private:
    OutsideFile(UniqueFd fd, const struct stat& facts) : fd_(std::move(fd)), facts_(facts) {}

    UniqueFd fd_;
    struct stat facts_ {};
};

// The lines of outside files, streamed through one buffer that serves file after file. A line
// longer than the limit is passed over whole without being held, so no file, however long its lines,
// makes the stream hold more than about `max_line` bytes and one read.
class LineStream {
public:
    // Readable bytes that follow whatever the stream hands out, so that a parser may read past it.
    static constexpr size_t padding = 64;

    explicit LineStream(size_t max_line) : max_line_(max_line) {}

    // Starts on `file` at `offset`, to the size it had when it was opened: lines written after it
    // are for the next read. The file stays open while the stream reads it.
    void start(const OutsideFile& file, uint64_t offset = 0);

    // The next run of whole lines, each ended by "\n" but the file's last, which may lack it; none at
    // the end or after a read error. Valid until the next call.
    std::optional<std::string_view> next_lines();
    // The next line without its "\n" (and without a "\r" before it).
    std::optional<std::string_view> next_line();

    bool failed() const { return failed_; }           // a read error ended the stream
    uint64_t passed_over() const { return skipped_; } // lines longer than the limit
    // Where the bytes not handed out yet begin in the file.
    uint64_t offset() const { return read_to_ - (end_ - begin_); }

private:
    bool read_more();

    size_t max_line_;
    int fd_ = -1;
    uint64_t read_to_ = 0, stop_at_ = 0;
    std::string buffer_;
    size_t begin_ = 0, end_ = 0; // the bytes not handed out yet
    size_t scanned_ = 0;         // of those, the ones known to hold no line feed
    bool skipping_ = false;      // inside a line too long to hold
    bool at_end_ = false, failed_ = false;
    uint64_t skipped_ = 0;
    std::string_view lines_; // what next_line takes its lines from
};

// Reads a whole regular file of at most `limit` bytes. Errors begin "read <path>: ": the system's
// text, "not a regular file" (a FIFO, a device or a link to one, refused without waiting on it), or
// "larger than <limit> bytes".
Result<std::string> read_file(const std::filesystem::path& path, size_t limit);

// read_file for callers that tell a file too large apart: none then, with `size` set to its size.
// Opening comes first, so an unreadable file fails even when it is too large to read. Errors are the
// system's text or "not a regular file" alone.
Result<std::optional<std::string>> read_file_limited(const std::filesystem::path& path, size_t limit,
                                                     size_t& size);

// The first `limit` bytes of a regular file (all of it when shorter); errors as read_file_limited's.
Result<std::string> read_file_prefix(const std::filesystem::path& path, size_t limit);
