// The usage report at scale in the real program: many small sessions inside the window, the report
// asked again and again as the Usage pane does, with nothing changed and after each of a few
// changes. Every answer holds every session and every token, and the program's memory does not grow
// with the number of answers.
#include "core/json.hpp"
#include "core/time.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace fs = std::filesystem;

namespace {

constexpr int64_t day_ms = 86'400'000;

struct Totals {
    uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
    bool operator==(const Totals&) const = default;
};

void PrintTo(const Totals& t, std::ostream* out) {
    *out << t.input << "/" << t.output << "/" << t.cache_read << "/" << t.cache_write;
}

// One reply of session `index`, `days_ago` days back, its counts added to `totals`.
std::string reply_line(int index, const std::string& id, int64_t days_ago, Totals& totals) {
    uint64_t input = 100 + index % 97, output = 10 + id.size() % 5, cache_read = 1000 + index % 13,
             cache_write = 50 + index % 7;
    totals.input += input;
    totals.output += output;
    totals.cache_read += cache_read;
    totals.cache_write += cache_write;
    return json_dump(Json{{"type", "assistant"},
                          {"timestamp", utc_rfc3339(now_ms() - days_ago * day_ms - 3'600'000)},
                          {"cwd", "/home/user/proj" + std::to_string(index % 40)},
                          {"message",
                           {{"id", id},
                            {"model", index % 2 ? "claude-sonnet-4-6" : "claude-haiku-4-5"},
                            {"usage",
                             {{"input_tokens", input},
                              {"output_tokens", output},
                              {"cache_read_input_tokens", cache_read},
                              {"cache_creation_input_tokens", cache_write}}}}}}) +
           "\n";
}

Totals day_totals(const Json& report) {
    Totals counted;
    for (const Json& day : report["days"]) {
        counted.input += day["tokens"]["input"].get<uint64_t>();
        counted.output += day["tokens"]["output"].get<uint64_t>();
        counted.cache_read += day["tokens"]["cache_read"].get<uint64_t>();
        counted.cache_write += day["tokens"]["cache_write"].get<uint64_t>();
    }
    return counted;
}

uint64_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stoull(line.substr(6));
    return 0;
}

uint64_t growth(const std::vector<uint64_t>& resident) {
    return resident.back() > resident.front() ? resident.back() - resident.front() : 0;
}

TEST(UsageAtScale, ReportsAgainAndAfterChangesKeepEverySessionAndNoMoreMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
#endif
    constexpr int sessions = 10'000;
    // Each answer used to grow the program by about 34 MB at this size, and each changed one by
    // about 5 MB; the bound is the one for 40,000 sessions (60 MB) scaled down.
    constexpr uint64_t growth_bound_kib = 15 * 1024;
    TempDir home;
    Totals written;
    std::vector<fs::path> transcripts;
    for (int folder = 0; folder < 40; ++folder)
        fs::create_directories(home / (".claude/projects/-home-user-proj" + std::to_string(folder)));
    for (int i = 0; i < sessions; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", i * 2654435761u, i);
        fs::path folder = home / (".claude/projects/-home-user-proj" + std::to_string(i % 40));
        std::string name = "msg_" + std::to_string(i);
        transcripts.push_back(folder / (std::string(id) + ".jsonl"));
        std::ofstream(transcripts.back())
            << reply_line(i, name + "_a", i % 28, written) << reply_line(i, name + "_b", i % 28, written)
            << R"({"type":"cost-state","totalCostUSD":0.05})"
            << "\n";
    }
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    ASSERT_TRUE(driver.wait_event("usage-update", std::chrono::seconds(60))) << "the first rescan";

    std::vector<uint64_t> resident;
    for (int call = 0; call < 9; ++call) {
        Json report = driver.ok("usage_report", {{"days", 30}});
        resident.push_back(resident_kib(driver.pid()));
        if (call > 0)
            continue;
        ASSERT_EQ(report["sessions"].size(), static_cast<size_t>(sessions));
        EXPECT_EQ(day_totals(report), written);
    }
    EXPECT_LE(growth(resident), growth_bound_kib)
        << "resident KiB after each answer: " << testing::PrintToString(resident);

    resident = {resident.back()};
    for (int change = 0; change < 8; ++change) {
        std::ofstream(transcripts[change * 1000], std::ios::app)
            << reply_line(change * 1000, "msg_more_" + std::to_string(change), 0, written);
        Json report = driver.ok("usage_report", {{"days", 30}});
        resident.push_back(resident_kib(driver.pid()));
        EXPECT_EQ(day_totals(report), written) << "after change " << change;
    }
    EXPECT_LE(growth(resident), growth_bound_kib)
        << "resident KiB after each changed answer: " << testing::PrintToString(resident);
}

} // namespace
