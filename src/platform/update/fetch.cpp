/*
 * Downloads an https address by running curl as a child process and reading its output as it
 * comes. `https_fetch` starts curl, `read_child` pumps both pipes until they end or a deadline
 * passes, and `AnswerReader` takes the headers off and hands the body to the caller's sink piece
 * by piece. The sink may thus have received part of a body before an error is known, and only the
 * final result tells whether the download is whole. `https_get` is the same with a sink that
 * gathers the body in a string.
 */
#include "platform/update/fetch.hpp"

#include "core/pipe_pump.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

#include <chrono>
#include <csignal>

namespace {

// Tested before a piece is added, so the kept text can pass this by part of one piece.
constexpr size_t stderr_keep = 4096;
// Bounds what is held while waiting for the blank line that ends a header block.
constexpr size_t header_limit = 64 * 1024;
// Our deadline lies behind curl's own, so curl normally stops first and its exit code gives the
// more exact message. With the default of 60 seconds ours is at 70.
constexpr unsigned kill_margin_seconds = 10;
constexpr int curl_timed_out = 28; // --max-time or --speed-limit ended it

// The "=" makes https the sole protocol allowed, for the first address and for redirects. curl
// gets the size limit as well, but `AnswerReader` counts for itself, since a server need not
// declare a size.
std::vector<std::string> curl_arguments(const std::string& curl, const std::string& url,
                                        const FetchLimits& limits) {
    // -q first: no .curlrc changes what runs. --include puts every answer's headers before the body.
    return {curl,
            "-q",
            "--silent",
            "--show-error",
            "--fail",
            "--location",
            "--max-redirs",
            "5",
            "--proto",
            "=https",
            "--proto-redir",
            "=https",
            "--include",
            "--suppress-connect-headers",
            "--connect-timeout",
            std::to_string(limits.connect_seconds),
            "--max-time",
            std::to_string(limits.total_seconds),
            "--max-filesize",
            std::to_string(limits.max_bytes),
            "--speed-limit",
            std::to_string(limits.min_bytes_per_second),
            "--speed-time",
            std::to_string(limits.slow_seconds),
            "--url",
            url};
}

// Splits curl's output into the header blocks of every answer (redirects, interim answers) and the
// final answer's body.
class AnswerReader {
public:
    AnswerReader(const std::string& url, const FetchLimits& limits, const FetchSink& sink)
        : url_(url), limits_(limits), sink_(sink) {}

    // Pieces can break anywhere, even inside a blank line, so headers gather in `head_` until a
    // block is complete. One piece may also hold several blocks and the start of the body, hence
    // the loop.
    Result<void> feed(std::string_view bytes) {
        if (in_body_)
            return body(bytes);
        head_.append(bytes);
        while (!in_body_) {
            size_t end = head_.find("\r\n\r\n");
            size_t skip = 4;
            // Whichever blank line comes first ends the block; `npos` is the largest value, so a
            // bare one also wins when the other is missing. For "HTTP/1.1 200 OK\r\n\r\nab" `end`
            // is 15 and `skip` 4, which leaves "ab" as body.
            if (size_t bare = head_.find("\n\n"); bare != std::string::npos && bare < end) {
                end = bare;
                skip = 2;
            }
            if (end == std::string::npos) {
                if (head_.size() > header_limit)
                    return fail("the answer from " + url_ + " has too many headers");
                return {};
            }
            std::string block = head_.substr(0, end);
            head_.erase(0, end + skip);
            // Sets `in_body_` for the final answer, which ends the loop; after a redirect or
            // interim answer the next block is looked for.
            TRY_VOID(header_block(block));
        }
        std::string rest = std::move(head_);
        head_.clear();
        return body(rest);
    }

    // Meant for after curl has ended well. An empty body passes, since the headers alone set
    // `in_body_`.
    Result<void> finish() const {
        if (!in_body_)
            return fail("the answer from " + url_ + " ended before its body");
        return {};
    }

private:
    // Decides whether a block belongs to an answer to skip, a failure or the final answer.
    // Splitting at '\n' suits both line endings, as the trim takes off a leftover '\r'.
    Result<void> header_block(const std::string& block) {
        auto lines = split(block, '\n');
        auto words = split_words(lines[0]);
        // A first line that is not HTTP gives status 0, which fails below with its own wording.
        int status = words.size() >= 2 && starts_with(words[0], "HTTP/")
                         ? std::atoi(std::string(words[1]).c_str())
                         : 0;
        std::optional<uint64_t> length;
        bool location = false;
        for (size_t i = 1; i < lines.size(); ++i) {
            std::string line = trim(lines[i]);
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = to_lower_ascii(trim(line.substr(0, colon)));
            std::string value = trim(line.substr(colon + 1));
            if (name == "content-length")
                length = decimal_u64(value);
            if (name == "location")
                location = true;
        }
        // curl follows a redirect that names a location and shows the next answer after it.
        if ((status >= 100 && status < 200) || (status >= 300 && status < 400 && location))
            return {};
        // A 3xx without a location ends here too: a 304 is reported as "answered 304".
        if (status < 200 || status >= 300)
            return fail(url_ + " answered " +
                        (status ? std::to_string(status) : "something other than HTTP"));
        // A declared size over the limit is refused before the sink hears of the download.
        if (length && *length > limits_.max_bytes)
            return fail(too_large());
        in_body_ = true;
        return sink_.started(length);
    }

    Result<void> body(std::string_view bytes) {
        // `feed` passes on what follows the headers even when that is nothing; the sink gets no
        // empty piece.
        if (bytes.empty())
            return {};
        // Counted before delivery, so the piece that crosses the limit is withheld: with a limit
        // of 1000 and 900 received, a piece of 200 fails and the sink keeps its 900.
        received_ += bytes.size();
        if (received_ > limits_.max_bytes)
            return fail(too_large());
        return sink_.chunk(bytes);
    }

    std::string too_large() const {
        return "the download from " + url_ + " is larger than " + std::to_string(limits_.max_bytes) +
               " bytes";
    }

    // References, not copies: address, limits and sink must outlive the reader, as they do within
    // `https_fetch`.
    const std::string& url_;
    const FetchLimits& limits_;
    const FetchSink& sink_;
    std::string head_;
    bool in_body_ = false;
    uint64_t received_ = 0;
};

// Reduces curl's error output to its first line without the prefix: "curl: (6) Could not resolve
// host" becomes "(6) Could not resolve host". When curl said nothing, the signal or exit code
// stands in.
std::string curl_error(const std::string& text, const ExitStatus& status) {
    std::string reason = trim(text);
    if (starts_with(reason, "curl: "))
        reason = reason.substr(6);
    if (auto newline = reason.find('\n'); newline != std::string::npos)
        reason = trim(reason.substr(0, newline));
    if (!reason.empty())
        return reason;
    return status.signal ? "curl ended by signal " + std::to_string(status.signal)
                         : "curl exited with code " + std::to_string(status.code);
}

using Clock = std::chrono::steady_clock;

// Feeds curl's output to `on_output` and keeps the start of its error output, until both end, the
// deadline passes or `on_output` fails. Closes both pipes.
Result<void> read_child(ChildProcess& child, Clock::time_point deadline,
                        const std::function<Result<void>(std::string_view)>& on_output, std::string& errors,
                        const std::string& url) {
    Result<void> outcome;
    PumpIo io;
    io.on_out = [&](std::string_view bytes) {
        // Kept outside the callback, because the pump learns only whether to go on; the error
        // itself is returned at the end.
        outcome = on_output(bytes);
        return outcome.has_value();
    };
    io.on_err = [&](std::string_view bytes) {
        // Past the limit the text is dropped but still read, since curl would block on a full
        // pipe.
        if (errors.size() < stderr_keep)
            errors.append(bytes);
        return true;
    };
    PumpResult pumped = pump_pipes(child, io, deadline);
    child.close_pipes();
    // The pump's own failures come before `outcome`, which still says success when the output was
    // merely cut short.
    if (pumped.end == PumpEnd::Deadline)
        return fail("the download from " + url + " took too long");
    if (pumped.end == PumpEnd::Failed)
        return fail("could not fetch " + url + ": " + pumped.error);
    return outcome;
}

} // namespace

Result<void> https_fetch(const std::string& url, const FetchLimits& limits, const FetchSink& sink) {
    if (!starts_with(to_lower_ascii(url.substr(0, 8)), "https://"))
        return fail(url + " is not an https address");
    auto curl = find_executable("curl");
    if (!curl)
        return fail("curl was not found on PATH");
    SpawnOptions options;
    options.argv = curl_arguments(*curl, url, limits);
    options.capture_stdout = true;
    options.capture_stderr = true;
    ChildProcess child = TRY(spawn_process(options));

    AnswerReader reader(url, limits, sink);
    std::string errors;
    auto deadline = Clock::now() + std::chrono::seconds(limits.total_seconds + kill_margin_seconds);
    Result<void> outcome = read_child(
        child, deadline, [&](std::string_view bytes) { return reader.feed(bytes); }, errors, url);
    // The negative pid signals the whole process group. Without the kill, the wait below could
    // last until curl's own time limit.
    if (!outcome)
        ::kill(-child.pid, SIGKILL);
    // Waited for after a kill as well, so no dead child is left behind.
    ExitStatus status = wait_process(child.pid);
    // A reading error goes first: once we have killed curl, its exit status says nothing about the
    // cause.
    if (!outcome)
        return outcome;
    // curl uses one exit code for the slow-speed limit and the total time; only its message tells
    // them apart.
    if (status.code == curl_timed_out)
        return fail(errors.find("too slow") != std::string::npos
                        ? "the download from " + url + " was given up: less than " +
                              std::to_string(limits.min_bytes_per_second) + " bytes a second came for " +
                              std::to_string(limits.slow_seconds) + " seconds"
                        : "the download from " + url + " took longer than " +
                              std::to_string(limits.total_seconds) + " seconds");
    if (!status.success())
        return fail("could not fetch " + url + ": " + curl_error(errors, status));
    // Even a successful curl run must have brought a final answer's headers.
    return reader.finish();
}

// On failure the part already gathered is discarded and the error returned. The caller must set
// `max_bytes`: at its default of 0 the first body byte is already too many.
Result<std::string> https_get(const std::string& url, const FetchLimits& limits) {
    std::string body;
    FetchSink sink;
    sink.started = [](std::optional<uint64_t>) -> Result<void> { return {}; };
    sink.chunk = [&body](std::string_view bytes) -> Result<void> {
        body.append(bytes);
        return {};
    };
    TRY_VOID(https_fetch(url, limits, sink));
    return body;
}
