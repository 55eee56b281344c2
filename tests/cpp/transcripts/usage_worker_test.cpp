// The usage rescan worker and what it keeps on disk: folded Stops, readers that never wait, files
// that are no transcripts, names that are not UTF-8, the journal of changes and a kill in a save.
#include "core/events.hpp"
#include "support/temp.hpp"
#include "transcripts/usage_tally.hpp"
#include "transcripts/usage_worker.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class CountingEmitter : public Emitter {
public:
    void emit(std::string_view event, const Json&) override {
        if (event == "usage-update")
            ++updates;
    }
    std::atomic<int> updates{0};
};

std::string assistant_line(int n, uint64_t input = 100, size_t padding = 0) {
    Json record = {{"type", "assistant"},
                   {"timestamp", "2026-01-02T10:00:00Z"},
                   {"pad", std::string(padding, 'p')},
                   {"message",
                    {{"id", "msg_" + std::to_string(n)},
                     {"model", "claude-haiku-4-5"},
                     {"usage", {{"input_tokens", input}}}}}};
    return record.dump() + "\n";
}

void append(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

uint64_t messages_in(const Cache& cache) {
    uint64_t total = 0;
    for (const auto& [path, state] : cache.files)
        total += state.messages;
    return total;
}

struct Corpus {
    TempDir root;
    fs::path projects = root / "projects";
    fs::path data = root / "data";

    // `files` transcripts in 4 project folders, each of `lines` messages of about `pad` bytes.
    std::vector<fs::path> make(int files, int lines, size_t pad = 0) {
        std::vector<fs::path> paths;
        for (int i = 0; i < files; ++i) {
            fs::path path = projects / ("-p" + std::to_string(i % 4)) / ("s" + std::to_string(i) + ".jsonl");
            std::string text;
            for (int n = 0; n < lines; ++n)
                text += assistant_line(i * 100000 + n, 100, pad);
            write_text(path, text);
            paths.push_back(path);
        }
        fs::create_directories(data);
        return paths;
    }
};

TEST(UsageWorker, ABurstOfStopsRunsAtMostTwoScansAndReadersDoNotWaitForOne) {
    Corpus corpus;
    auto paths = corpus.make(40, 100, 10000); // ~40 MB: a scan takes a while
    auto usage = std::make_shared<UsageState>();
    usage->path = corpus.data / "usage-cache.json";
    auto pages = std::make_shared<CountingEmitter>();
    auto worker = UsageRescanWorker::start(usage, pages, corpus.projects);
    ASSERT_TRUE(worker);
    (*worker)->wait_idle();
    EXPECT_EQ((*worker)->scans(), 1u);
    {
        std::lock_guard guard(usage->lock);
        EXPECT_EQ(messages_in(usage->cache), 40u * 100);
    }

    // New lines everywhere, then 50 Stops at once while the scan reads them.
    for (size_t i = 0; i < paths.size(); ++i)
        append(paths[i], assistant_line(int(i) * 100000 + 500, 100, 2 << 20));
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i)
        (*worker)->request(paths[i % paths.size()].string());
    // A reader takes the lock while the scan runs.
    std::this_thread::sleep_for(5ms);
    auto asked = std::chrono::steady_clock::now();
    { std::lock_guard guard(usage->lock); }
    auto waited = std::chrono::steady_clock::now() - asked;
    (*worker)->wait_idle();
    auto scanned = std::chrono::steady_clock::now() - started;
    EXPECT_LE((*worker)->scans(), 3u); // the first, then at most two for the burst
    EXPECT_LT(waited, scanned / 4) << "the reader waited for the scan";
    std::lock_guard guard(usage->lock);
    EXPECT_EQ(messages_in(usage->cache), 40u * 101);
}

TEST(UsageWorker, AFifoALinkToADeviceAndAnOverlongLineDoNotStopTheFirstScan) {
    Corpus corpus;
    auto paths = corpus.make(1, 2);
    fs::path project = paths[0].parent_path();
    ASSERT_EQ(::mkfifo((project / "x.jsonl").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", project / "zero.jsonl");
    // A line past the limit is passed over whole; the line after it still counts.
    fs::path long_one = project / "long.jsonl";
    append(long_one, assistant_line(1, 100, (64 << 20) + 10));
    append(long_one, assistant_line(2, 100));
    auto usage = std::make_shared<UsageState>();
    usage->path = corpus.data / "usage-cache.json";
    auto pages = std::make_shared<CountingEmitter>();
    auto worker = UsageRescanWorker::start(usage, pages, corpus.projects);
    ASSERT_TRUE(worker);
    (*worker)->wait_idle();
    EXPECT_GE(pages->updates.load(), 1);
    std::lock_guard guard(usage->lock);
    EXPECT_EQ(usage->cache.files[paths[0].string()].messages, 2u);
    EXPECT_EQ(usage->cache.files[long_one.string()].messages, 1u);
    EXPECT_EQ(usage->cache.files[long_one.string()].offset, fs::file_size(long_one));
    EXPECT_EQ(usage->cache.files[(project / "x.jsonl").string()].messages, 0u);
}

// After the first walk the worker looks only where the system saw a change: each kind of change must
// still be found.
TEST(UsageWorker, FindsAppendsNewProjectsNewSessionsAndNewSubagentsAfterTheFirstWalk) {
    Corpus corpus;
    auto paths = corpus.make(8, 1);
    auto usage = std::make_shared<UsageState>();
    usage->path = corpus.data / "usage-cache.json";
    auto worker = UsageRescanWorker::start(usage, std::make_shared<CountingEmitter>(), corpus.projects);
    ASSERT_TRUE(worker);
    auto messages = [&] {
        (*worker)->request();
        (*worker)->wait_idle();
        std::lock_guard guard(usage->lock);
        uint64_t total = messages_in(usage->cache);
        for (const auto& [path, state] : usage->cache.agents)
            total += state.messages;
        return total;
    };
    EXPECT_EQ(messages(), 8u);
    append(paths[5], assistant_line(100));
    EXPECT_EQ(messages(), 9u);
    write_text(corpus.projects / "-new-project" / "n.jsonl", assistant_line(101));
    EXPECT_EQ(messages(), 10u);
    write_text(paths[0].parent_path() / "fresh.jsonl", assistant_line(102));
    EXPECT_EQ(messages(), 11u);
    write_text(paths[1].parent_path() / "s1" / "subagents" / "agent-a.jsonl", assistant_line(103));
    EXPECT_EQ(messages(), 12u);
    append(paths[1].parent_path() / "s1" / "subagents" / "agent-a.jsonl", assistant_line(104));
    EXPECT_EQ(messages(), 13u);
    EXPECT_EQ(messages(), 13u); // nothing new: nothing counted twice
    // The projects folder removed and made again: what comes there is found too.
    fs::remove_all(corpus.projects);
    write_text(corpus.projects / "-again" / "a.jsonl", assistant_line(105));
    EXPECT_EQ(messages(), 14u);
}

TEST(UsageCacheKeys, NamesThatAreNotUtf8StayApartAndReadBackFromTheFile) {
    Corpus corpus;
    corpus.make(0, 0);
    fs::path project = corpus.projects / "-p";
    std::vector<std::string> names = {"\xff.jsonl", "\xfe.jsonl", "%41.jsonl", "ok.jsonl"};
    for (size_t i = 0; i < names.size(); ++i)
        write_text(project / names[i], assistant_line(int(i), 100 * (i + 1)));
    UsageState usage;
    usage.path = corpus.data / "usage-cache.json";
    ASSERT_TRUE(usage_scan(usage, corpus.projects));
    EXPECT_EQ(usage.cache.files.size(), names.size());
    Cache read = usage_cache_read(usage.path);
    EXPECT_EQ(read, usage.cache);
    EXPECT_EQ(read.files[(project / "\xfe.jsonl").string()].days.begin()->second.tokens.input, 200u);
    // Read again, nothing is tallied twice.
    UsageState again;
    again.path = usage.path;
    again.cache = read;
    EXPECT_FALSE(usage_scan(again, corpus.projects));
}

TEST(UsageCacheJournal, ChangesGoToTheJournalATornTailIsDroppedAndAFullSaveStartsItAgain) {
    Corpus corpus;
    auto paths = corpus.make(30, 5);
    UsageState usage;
    usage.path = corpus.data / "usage-cache.json";
    fs::path journal = corpus.data / "usage-cache.journal";
    ASSERT_TRUE(usage_scan(usage, corpus.projects)); // the first save writes the whole file
    std::string whole = read_text(usage.path);

    append(paths[3], assistant_line(7777));
    ASSERT_TRUE(usage_scan(usage, corpus.projects));
    EXPECT_EQ(read_text(usage.path), whole) << "one change rewrites only the journal";
    EXPECT_EQ(usage_cache_read(usage.path), usage.cache);

    // A save cut short: the torn line is dropped, the state before it comes back.
    Cache before = usage.cache;
    append(paths[4], assistant_line(8888));
    ASSERT_TRUE(usage_scan(usage, corpus.projects));
    std::string text = read_text(journal);
    ::truncate(journal.c_str(), static_cast<off_t>(text.size() - 40));
    EXPECT_EQ(usage_cache_read(usage.path), before);
    EXPECT_LT(fs::file_size(journal), text.size() - 40);

    // A cache file replaced behind the journal's back: the journal no longer applies.
    usage_cache_save(usage.path, usage.cache);
    EXPECT_EQ(usage_cache_read(usage.path), usage.cache);
}

// The child rescans 100 times, one appended line each; the parent ends it at some point with SIGKILL.
TEST(UsageCacheJournal, AKillDuringSavesLeavesACacheThatLoadsAndTalliesCorrectly) {
    for (int round = 0; round < 4; ++round) {
        Corpus corpus;
        auto paths = corpus.make(200, 3);
        fs::path cache_path = corpus.data / "usage-cache.json";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            UsageState usage;
            usage.path = cache_path;
            for (int i = 0; i < 100; ++i) {
                append(paths[static_cast<size_t>(i * 7) % paths.size()], assistant_line(900000 + i));
                usage_scan(usage, corpus.projects);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 40 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        UsageState loaded;
        loaded.path = cache_path;
        loaded.cache = usage_cache_read(cache_path);
        usage_scan(loaded, corpus.projects);
        UsageState fresh;
        fresh.path = corpus.data / "fresh.json";
        usage_scan(fresh, corpus.projects);
        EXPECT_EQ(loaded.cache, fresh.cache) << "round " << round;
    }
}

} // namespace
