// The session digest of one long transcript (30 MiB by default, lines of several MB: file reads,
// edits of big files, screenshots), beside reading its last 24 MiB with `tail -c 25165824` to
// /dev/null (the read floor) in the same run; the pictures command over the same tail; and the
// peak memory of one digest in a fresh process, above what that process held before it.
// Usage: bench_session_digest [MiB]
#include "support.hpp"
#include "transcript_writer.hpp"

#include "core/json.hpp"
#include "core/process.hpp"
#include "core/time.hpp"
#include "transcripts/digest.hpp"
#include "transcripts/media.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* session_id = "5e55d1ae-0000-4000-8000-000000000001";

// Writes Claude Code's record shapes for a working session: prompts, task lists, agents, shell
// commands and test runs, edits of big files, long reads and screenshots.
class SessionWriter : public TranscriptWriter {
public:
    explicit SessionWriter(const fs::path& path) : TranscriptWriter(path, session_id, 7) {}

    // A heavy turn reads and edits a file of 1 to 4 MB: its lines are several MB long.
    void turn(bool heavy) {
        user(Json(words(20 + random_() % 200)));
        call("TodoWrite",
             {{"todos",
               Json::array({{{"content", "read"}, {"status", "completed"}, {"activeForm", "Reading"}},
                            {{"content", "fix"}, {"status", "in_progress"}, {"activeForm", "Fixing"}}})}},
             Json("Todos have been modified successfully."),
             {{"oldTodos", Json::array()}, {"newTodos", Json::array()}});
        call("Task",
             {{"description", "Explore the code"}, {"prompt", words(100)}, {"subagent_type", "Explore"}},
             Json::array({{{"type", "text"}, {"text", words(300)}}}),
             {{"status", "completed"}, {"agentId", "a" + std::to_string(random_() % 100000)}});
        for (int i = 0; i < 6; ++i) {
            std::string command = i % 3 == 0 ? "npm test -- --ci" : "git status --short";
            call("Bash", {{"command", command}, {"description", "Run it"}}, Json(words(50 + random_() % 400)),
                 {{"stdout", words(40)}, {"stderr", ""}, {"interrupted", false}});
        }
        size_t big = heavy ? (1u << 20) + random_() % (3u << 20) : 64u << 10;
        std::string file = words(big / 6);
        call("Read", {{"file_path", "/home/user/proj/src/big.cpp"}}, Json(file),
             {{"type", "text"}, {"file", {{"filePath", "/home/user/proj/src/big.cpp"}, {"content", file}}}});
        call("Edit", {{"file_path", "/home/user/proj/src/big.cpp"}, {"old_string", "a"}, {"new_string", "b"}},
             Json("The file has been updated."),
             {{"filePath", "/home/user/proj/src/big.cpp"}, {"originalFile", file}});
        call("mcp__browser__screenshot", Json::object(),
             Json::array({{{"type", "image"},
                           {"source",
                            {{"type", "base64"}, {"media_type", "image/png"}, {"data", base64(big / 3)}}}}}),
             nullptr);
        assistant(Json::array({{{"type", "text"}, {"text", words(200)}}}));
    }

private:
    void call(const std::string& name, const Json& input, const Json& result, const Json& tool_use_result) {
        std::string id = next_tool_id();
        assistant(Json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}}));
        Json line = record(
            "user", Json::array({{{"tool_use_id", id}, {"type", "tool_result"}, {"content", result}}}));
        if (!tool_use_result.is_null())
            line["toolUseResult"] = tool_use_result;
        write(line);
    }
    void user(const Json& content) {
        Json line = record("user", content);
        line["permissionMode"] = "acceptEdits";
        write(line);
    }
    std::string words(size_t count) {
        static const char* pool[] = {"const", "return",     "value",       "the",  "session", "if",
                                     "for",   "\"quoted\"", "std::string", "int",  "auto",    "file",
                                     "=",     "{",          "}\n",         "path", "json"};
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += pool[random_() % 17], text += ' ';
        return text;
    }
    std::string base64(size_t length) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text(length / 4 * 4, 'A');
        for (char& c : text)
            c = alphabet[random_() % 64];
        return text;
    }
};

// The process's peak resident memory so far, in KiB (VmHWM starts afresh with each program).
long peak_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    return -1;
}

// A fresh run of this program that digests the transcript once and prints its peak memory before
// and after.
std::string peak_of_one_digest() {
    SpawnOptions options;
    options.argv = {"/proc/self/exe", "--digest-once"};
    options.capture_stdout = true;
    auto child = spawn_process(options);
    if (!child)
        return "could not start: " + child.error();
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = ::read(child->out.get(), buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    child->out.reset();
    wait_process(child->pid);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--digest-once") {
        long before = peak_kib();
        session_digest(session_id);
        long after = peak_kib();
        std::printf("%.1f MiB above the process's own %.1f MiB", static_cast<double>(after - before) / 1024,
                    static_cast<double>(before) / 1024);
        return 0;
    }

    size_t mebibytes = argc > 1 ? static_cast<size_t>(std::atoll(argv[1])) : 30;
    std::string pattern = (fs::temp_directory_path() / "tb-digest-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = pattern;
    fs::path folder = root / ".claude" / "projects" / "-home-user-proj";
    fs::create_directories(folder);
    fs::path path = folder / (std::string(session_id) + ".jsonl");
    {
        SessionWriter writer(path);
        // Heavy turns while one more fits, then light ones up to the size asked for.
        while (writer.written() + (12u << 20) < mebibytes << 20)
            writer.turn(true);
        while (writer.written() < mebibytes << 20)
            writer.turn(false);
    }
    ::setenv("HOME", root.c_str(), 1);
    std::printf("transcript: %.1f MiB in %s\n\n", static_cast<double>(fs::file_size(path)) / (1 << 20),
                path.c_str());

    std::vector<std::string> tail = {"/usr/bin/tail", "-c", "25165824", path.string()};
    run_to_exit(tail); // the page cache holds the file for every reader
    Summary floor = summarize(time_runs(15, [&] { run_to_exit(tail); }));
    Json digest;
    Summary scan = summarize(time_runs(15, [&] { digest = session_digest(session_id); }));
    size_t pictures = 0;
    Summary media =
        summarize(time_runs(15, [&] { pictures = session_media(session_id, std::nullopt).size(); }));

    print_summary("tail -c 25165824 > /dev/null (floor)", floor);
    print_summary("session_digest", scan);
    std::printf("  %.2fx the time of tail; %zu tasks, %zu agents, %zu commands, %u pictures\n",
                scan.p50 / floor.p50, digest["tasks"].size(), digest["agents"].size(),
                digest["walk"]["commands"].size(), digest["images"].get<unsigned>());
    print_summary("session_media (8 pictures)", media);
    std::printf("  %.2fx the time of tail; %zu pictures\n", media.p50 / floor.p50, pictures);

    std::printf("\npeak memory of one digest: %s (the tail alone is 24 MiB)\n", peak_of_one_digest().c_str());

    fs::remove_all(root);
    return 0;
}
