/*
 * Generates a folder tree of synthetic JSONL session transcripts for benchmarks to read.
 * `make_transcript_corpus` seeds one random generator, fills one text pool from it, then gives
 * each session its own `TranscriptWriter`, which collects the whole file in memory before it is
 * written out. Pool and writers draw from that same generator, so an added or removed draw changes
 * everything generated after it. Records are joined as raw strings with no JSON escaping, so
 * whatever is put into them must already be valid inside a JSON string.
 */
#include "transcript_corpus.hpp"

#include "core/time.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Text for message bodies: words, escaped line feeds and quotes, as source files in JSON strings look.
class TextPool {
public:
    // Fills the pool to at least 8 MiB once; it must not change afterwards, because `piece` hands
    // out views into it. Of 40 picks, 0 and 1 add an escape and the rest a word, so pick 38 adds
    // words[2], "value".
    explicit TextPool(std::mt19937_64& random) {
        static const char* words[] = {"const", "return",      "value", "the",  "session", "if",
                                      "for",   "std::string", "int",   "auto", "file",    "=",
                                      "{",     "}",           "(",     ");",   "path",    "json"};
        while (pool_.size() < (8u << 20)) {
            uint64_t pick = random() % 40;
            if (pick == 0)
                pool_ += "\\n";
            else if (pick == 1)
                pool_ += "\\\"";
            else
                pool_ += words[pick % 18], pool_ += ' ';
        }
    }

    // A piece of about `length` bytes that is valid inside a JSON string.
    std::string_view piece(std::mt19937_64& random, size_t length) {
        // Keeps the modulus below at 2 or more, and leaves room for `start` to move one byte on
        // without `end` passing the pool's end.
        length = std::min(length, pool_.size() - 2);
        size_t start = random() % (pool_.size() - length);
        // A start just after a backslash would cut an escape in two and leave a bare quote or a
        // stray `n`, so the escaped character is skipped.
        while (start > 0 && pool_[start - 1] == '\\')
            ++start;
        size_t end = start + length;
        // A backslash left at the end would escape the quote that closes the JSON string.
        while (end > start && pool_[end - 1] == '\\')
            --end;
        return std::string_view(pool_).substr(start, end - start);
    }

    // Longer than the pool: repeated pieces.
    std::string long_text(std::mt19937_64& random, size_t length) {
        std::string text;
        // A piece can come back a byte short when its end is trimmed, so the loop goes by the size
        // reached, not by a count of pieces.
        while (text.size() < length)
            text += piece(random, std::min<size_t>(length - text.size(), 1 << 20));
        return text;
    }

private:
    std::string pool_;
};

const char* models[] = {"claude-opus-4-7", "claude-sonnet-4-6", "claude-haiku-4-5", "claude-sonnet-4-5"};

// Holds one session's state: its text so far, its running cost and its clock. The generator and
// the pool are borrowed and must outlive the writer.
class TranscriptWriter {
public:
    TranscriptWriter(std::mt19937_64& random, TextPool& pool, std::string session)
        : random_(random), pool_(pool), session_(std::move(session)) {}

    std::string& text() { return text_; }

    // Appends one exchange: a prompt, 1 to 4 tool calls each followed by its result, the closing
    // reply, a hook summary and a cost record. A nonzero `big_result` sets the size of the first
    // call's result; 0 leaves them all at 1,000 to 30,999 bytes.
    void turn(size_t big_result) {
        std::string prompt(pool_.piece(random_, 100 + random_() % 400));
        line(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":")" +
             prompt + R"("},"uuid":")" + uuid() + R"(","timestamp":")" + next_time() +
             R"(","permissionMode":"acceptEdits",)" + common() + "}");
        int calls = 1 + static_cast<int>(random_() % 4);
        for (int i = 0; i < calls; ++i) {
            std::string id = "toolu_" + uuid();
            std::string input(pool_.piece(random_, 500 + random_() % 12000));
            assistant(R"([{"type":"tool_use","id":")" + id +
                      R"(","name":"Write","input":{"file_path":"/home/user/proj/src/file.cpp","content":")" +
                      input + R"("}}])");
            size_t size = big_result && i == 0 ? big_result : 1000 + random_() % 30000;
            std::string result =
                size > (4u << 20) ? pool_.long_text(random_, size) : std::string(pool_.piece(random_, size));
            // `tool_use_id` repeats the id of the call above, which ties the two records together.
            // `toolUseResult` adds a further quarter of the size, so a 4 MiB result makes a line
            // of about 5 MiB.
            line(
                R"({"parentUuid":")" + uuid() +
                R"(","isSidechain":false,"type":"user","message":{"role":"user",)"
                R"("content":[{"tool_use_id":")" +
                id + R"(","type":"tool_result","content":")" + result + R"("}]},"uuid":")" + uuid() +
                R"(","timestamp":")" + next_time() +
                R"(","toolUseResult":{"type":"text","file":{"filePath":"/home/user/proj/src/file.cpp","content":")" +
                std::string(pool_.piece(random_, size / 4)) + R"("}},)" + common() + "}");
        }
        // The closing reply is written twice as it streams: one message id, growing counts.
        std::string reply(pool_.piece(random_, 200 + random_() % 2000));
        std::string id = "msg_" + uuid();
        assistant(R"([{"type":"text","text":")" + reply + R"("}])", id, 10);
        assistant(R"([{"type":"text","text":")" + reply + R"("}])", id, 400);
        line(R"({"parentUuid":")" + uuid() +
             R"(","isSidechain":false,"type":"system","subtype":"stop_hook_summary",)"
             R"("hookCount":1,"hookInfos":[{"command":"tallowbrook --hook","durationMs":4}],"timestamp":")" +
             next_time() + R"(",)" + common() + "}");
        // Adds 0.05 to 0.1499 per turn. The record holds the session's total so far, not the cost
        // of this turn.
        cost_ += 0.05 + static_cast<double>(random_() % 1000) / 10000;
        line(R"({"type":"cost-state","sessionId":")" + session_ + R"(","totalCostUSD":)" +
             std::to_string(cost_) + R"(,"modelUsage":{}})");
    }

    // Two replies and a cost-state record, nothing large.
    void short_turn() {
        assistant(R"([{"type":"text","text":"ok"}])");
        assistant(R"([{"type":"text","text":"done"}])");
        cost_ += 0.05;
        line(R"({"type":"cost-state","sessionId":")" + session_ + R"(","totalCostUSD":)" +
             std::to_string(cost_) + R"(,"modelUsage":{}})");
    }

private:
    void line(const std::string& record) {
        text_ += record;
        text_ += '\n';
    }
    // An empty `id` or an `output` of 0 means "draw one at random"; the streamed reply passes
    // both, to repeat its message id with chosen counts.
    void assistant(const std::string& content, std::string id = "", uint64_t output = 0) {
        if (id.empty())
            id = "msg_" + uuid();
        if (output == 0)
            output = 50 + random_() % 800;
        // The modulus must match the number of entries in `models`.
        const char* model = models[random_() % 4];
        line(R"({"parentUuid":")" + uuid() + R"(","isSidechain":false,"message":{"id":")" + id +
             R"(","type":"message","role":"assistant","model":")" + model + R"(","content":)" + content +
             R"(,"stop_reason":"tool_use","usage":{"input_tokens":)" + std::to_string(random_() % 5000) +
             R"(,"cache_creation_input_tokens":)" + std::to_string(random_() % 3000) +
             R"(,"cache_read_input_tokens":)" + std::to_string(random_() % 90000) + R"(,"output_tokens":)" +
             std::to_string(output) +
             R"(,"cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":)" +
             std::to_string(random_() % 3000) +
             R"(},"service_tier":"standard"}},"type":"assistant","uuid":")" + uuid() + R"(","timestamp":")" +
             next_time() + R"(",)" + common() + "}");
    }
    std::string common() {
        return R"("userType":"external","entrypoint":"cli","cwd":"/home/user/proj","sessionId":")" +
               session_ + R"(","version":"2.1.328","gitBranch":"main")";
    }
    // 32 hex digits without dashes, which fit the 40-byte buffer with the terminator. Each call
    // draws afresh, so a `parentUuid` made here does not point to an earlier record.
    std::string uuid() {
        char text[40];
        std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                      static_cast<unsigned long long>(random_()));
        return text;
    }
    // Moves the clock on by 0.5 to 60.499 s per call, so timestamps strictly increase in the order
    // they are drawn.
    std::string next_time() {
        now_ms_ += 500 + static_cast<int64_t>(random_() % 60000);
        return utc_rfc3339(now_ms_);
    }

    std::mt19937_64& random_;
    TextPool& pool_;
    std::string session_;
    std::string text_;
    double cost_ = 0;
    int64_t now_ms_ = 1'790'000'000'000;
};

} // namespace

TranscriptCorpus make_transcript_corpus(const std::string& name, int file_count, size_t mean_kib,
                                        bool small) {
    TranscriptCorpus corpus;
    std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    // `mkdtemp` replaces the X's in place, so `pattern` then holds the real folder name.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    corpus.root = pattern;
    corpus.home = corpus.root / "home";
    corpus.projects = corpus.home / ".claude" / "projects";

    std::printf("generating %d transcripts in %s ...\n", file_count, corpus.root.c_str());
    std::fflush(stdout);
    // The fixed seed makes repeated runs draw the same sequence.
    std::mt19937_64 random(42);
    TextPool pool(random);
    for (int i = 0; i < file_count; ++i) {
        char session[64];
        // The unsigned product wraps instead of overflowing: session 1 becomes
        // 9e3779b1-0000-4000-8000-000000000001. The index at the end keeps ids distinct.
        std::snprintf(session, sizeof session, "%08x-0000-4000-8000-%012d", i * 2654435761u, i);
        fs::path folder = corpus.projects / ("-home-user-proj" + std::to_string(i % 40));
        fs::create_directories(folder);
        TranscriptWriter writer(random, pool, session);
        if (small) {
            writer.short_turn();
        } else {
            // Spreads sizes evenly around the mean: for 280 the target is 35 to 524 KiB. The last
            // turn is written whole, so a file usually ends somewhat above its target.
            size_t target = (mean_kib / 8 + random() % (mean_kib * 2 - mean_kib / 4)) * 1024;
            bool big = i % 25 == 0; // every 25th session has one tool result of 2 to 6 MB on one line
            while (writer.text().size() < target) {
                // Cleared after one turn, so a session gets at most one big result. With a target
                // below 2 MiB, that first turn already ends the loop.
                writer.turn(big ? (2u << 20) + random() % (4u << 20) : 0);
                big = false;
            }
        }
        fs::path path = folder / (std::string(session) + ".jsonl");
        std::ofstream(path, std::ios::binary) << writer.text();
        corpus.total_bytes += writer.text().size();
        corpus.paths.push_back(path.string());
    }
    return corpus;
}
