// The phone's chat of a long session: transcript_to_chat of a generated 10 MB transcript (its last
// 6 MiB: many text blocks in Markdown, tool calls and results) beside reading the same 6 MiB and
// parsing it line by line alone (the floor: the chat must parse every record of that window), in
// the same run, interleaved. Limit 1 shows the conversion with almost nothing to render.
// Usage: bench_phone_chat [MB] [runs]
#include "support.hpp"
#include "transcript_writer.hpp"

#include "core/json.hpp"
#include "core/time.hpp"
#include "phone/chat/chat.hpp"
#include "support/temp.hpp"
#include "transcripts/transcript.hpp"

#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// Claude Code's record shapes of a working session; most of the text is Claude's Markdown.
class ChatWriter : public TranscriptWriter {
public:
    explicit ChatWriter(const fs::path& path) : TranscriptWriter(path, "c4a7-0000", 11) {}

    void turn() {
        write(record("user", Json(words(10 + random_() % 60))));
        for (int i = 0; i < 3; ++i) {
            assistant(Json::array({{{"type", "text"}, {"text", markdown()}}}));
            std::string id = next_tool_id();
            Json input = i % 2 ? Json{{"command", "npm test -- --ci"}}
                               : Json{{"file_path", "/home/user/proj/src/a.ts"}};
            assistant(Json::array(
                {{{"type", "tool_use"}, {"id", id}, {"name", i % 2 ? "Bash" : "Read"}, {"input", input}}}));
            write(record(
                "user",
                Json::array({{{"tool_use_id", id}, {"type", "tool_result"}, {"content", words(300)}}})));
        }
        assistant(Json::array({{{"type", "text"}, {"text", markdown()}}}));
    }

private:
    std::string markdown() {
        std::string text = "## " + words(4) + "\n\n" + words(40 + random_() % 80) + "\n\n";
        for (int i = 0; i < 4; ++i)
            text += "- **" + words(2) + "** " + words(12) + "\n";
        text += "\n```ts\nconst value = load(`" + words(6) + "`);\n```\n\n" + words(30) + "\n";
        return text;
    }
    std::string words(size_t count) {
        static const char* pool[] = {"the",  "nav", "value", "session", "returns", "file", "`path`",
                                     "test", "fix", "a",     "with",    "*soon*",  "json", "<tag>"};
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += (i ? " " : ""), text += pool[random_() % 14];
        return text;
    }
};

// The floor: the same tail read, every line parsed, nothing made of it.
size_t parse_lines_alone(const fs::path& path) {
    std::string text = read_file_tail(path, chat_read_bytes);
    simdjson::dom::parser parser;
    size_t parsed = 0;
    for (std::string_view line : transcript_lines(text)) {
        simdjson::dom::element record;
        if (parser.parse(line.data(), line.size()).get(record) == simdjson::SUCCESS)
            ++parsed;
    }
    return parsed;
}

} // namespace

int main(int argc, char** argv) {
    uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10;
    int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    TempDir dir;
    fs::path transcript = dir.path() / "session.jsonl";
    {
        ChatWriter writer(transcript);
        while (writer.written() < megabytes * 1000 * 1000)
            writer.turn();
    }
    std::printf("transcript: %.1f MB, the last %llu bytes read\n", fs::file_size(transcript) / 1e6,
                static_cast<unsigned long long>(chat_read_bytes));

    size_t items = 0, parsed = 0;
    std::vector<double> chat_us, one_us, floor_us;
    for (int i = 0; i < runs; ++i) {
        floor_us.push_back(time_runs(1, [&] { parsed = parse_lines_alone(transcript); })[0]);
        chat_us.push_back(time_runs(1, [&] {
            PhoneChatPage page = transcript_to_chat(transcript, chat_items_max);
            items = page.msgs.size();
        })[0]);
        one_us.push_back(time_runs(1, [&] { transcript_to_chat(transcript, 1); })[0]);
    }
    Summary chat = summarize(chat_us), one = summarize(one_us), floor = summarize(floor_us);
    print_summary("transcript_to_chat (limit 200)", chat);
    print_summary("transcript_to_chat (limit 1)", one);
    print_summary("parse the same lines alone", floor);
    std::printf("%zu records parsed, %zu items sent; ratio chat / parse %.2f (limit 1: %.2f)\n", parsed,
                items, chat.p50 / floor.p50, one.p50 / floor.p50);
    return 0;
}
