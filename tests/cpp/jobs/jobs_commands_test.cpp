// The jobs file and the job commands through the real program: saving, refusing, the strict
// reader, enabling, deleting and the job list.
#include "core/applog.hpp"
#include "core/time.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The fixture runs the program in a temporary home, with the data and configuration folders kept
// apart. A test either saves jobs through the driver and reads jobs.json back, or writes that file
// first and then starts the program to see how it is read. The driver exists only after start(),
// and the home is declared first because the other paths are built from it.
class Jobs : public ::testing::Test {
protected:
    TempDir home;
    fs::path data = home / "data";
    fs::path config = home / "config";
    fs::path folder = home / "work";
    std::unique_ptr<DriverProcess> driver;

    void SetUp() override { fs::create_directories(folder); }

    // Sets the time zone of the program alone, not that of the test. Each call replaces the
    // driver, so one test can go through several files or zones.
    DriverProcess& start(const std::string& zone = "UTC") {
        driver = std::make_unique<DriverProcess>(
            std::vector<std::string>{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                                     "XDG_CONFIG_HOME=" + config.string(), "TZ=" + zone});
        return *driver;
    }

    // A complete, valid input. Tests change or erase one key at a time, so that a refusal can be
    // traced to that key.
    Json input() const {
        return Json{{"id", nullptr},
                    {"name", "Nightly export"},
                    {"folder", folder.string()},
                    {"prompt", "Export the numbers."},
                    {"cron", "0 9 * * *"},
                    {"enabled", true},
                    {"permissions", {{"read", true}, {"commands", {"curl *"}}}},
                    {"notify", "always"},
                    {"timeout_min", 10},
                    {"model", nullptr},
                    {"secrets", Json::array({{{"name", "API_TOKEN"}, {"value", "s3cr3t-value"}}})},
                    {"kind", nullptr},
                    {"max_cost", nullptr}};
    }

    std::string save(const Json& job) { return driver->ok("job_save", {{"input", job}}).get<std::string>(); }
    // Reads the file anew on each call, so it shows what the last command wrote. Text that is not
    // JSON throws and fails the test.
    Json stored() { return Json::parse(read_text(data / "jobs.json")); }
};

// A stored job as the file holds it, with the keys the reader requires.
Json stored_job(const std::string& id, const std::string& cron, bool enabled, uint64_t last_handled_ms) {
    // Contains just the required keys. Optional ones such as model, secrets and kind are left out,
    // and tests add them where needed.
    return Json{{"id", id},
                {"name", id},
                {"folder", "/tmp"},
                {"prompt", "p"},
                {"cron", cron},
                {"enabled", enabled},
                {"permissions", Json::object()},
                {"notify", "never"},
                {"timeout_min", 10},
                {"created_ms", 1},
                {"last_handled_ms", last_handled_ms}};
}

TEST_F(Jobs, SavesANewJobWithItsSecretSealedOutsideTheDataFolder) {
    start();
    int64_t before = now_ms();
    std::string id = save(input());
    // The id is a UUID in text form: 36 characters, with the version digit, 4 for a random one, at
    // index 14.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');

    std::string text = read_text(data / "jobs.json");
    EXPECT_EQ(text.find("s3cr3t-value"), std::string::npos);
    Json job = Json::parse(text)[0];
    // Collected in the order of the file, since the comparison covers the order of the keys as
    // well as their names.
    std::vector<std::string> keys;
    for (auto& [key, value] : job.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "name", "folder", "prompt", "cron", "enabled", "permissions",
                                        "notify", "timeout_min", "model", "secrets", "created_ms",
                                        "last_handled_ms", "max_cost", "kind", "review_last"}));
    // The input gave only read and commands. The other permissions are written out as false, so
    // the stored job states each of them.
    EXPECT_EQ(
        job["permissions"].dump(),
        R"({"read":true,"web_search":false,"web_fetch":false,"edit":false,"commands":["curl *"],"full_auto":false})");
    EXPECT_EQ(job["secrets"][0]["name"], "API_TOKEN");
    std::string sealed = job["secrets"][0]["sealed"];
    EXPECT_FALSE(sealed.empty());
    EXPECT_GE(job["created_ms"].get<int64_t>(), before);
    // A new job counts as handled from its creation, so earlier fire times are not caught up.
    EXPECT_EQ(job["created_ms"], job["last_handled_ms"]);

    // The key lies in the configuration folder, readable and writable by its owner only, so a copy
    // of the data folder does not include it.
    struct stat key {};
    ASSERT_EQ(::stat((config / "tallowbrook" / "seal.key").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600);
    EXPECT_EQ(key.st_size, 32);

    // Saved again with an empty value: the sealed text stays; a new name without a value is dropped.
    Json again = input();
    // The client never gets a secret's value back, so an empty value means "keep the one you
    // have". OTHER has no stored value to keep and therefore disappears.
    again["id"] = id;
    again["secrets"] = {{{"name", "API_TOKEN"}, {"value", ""}}, {{"name", "OTHER"}, {"value", ""}}};
    EXPECT_EQ(save(again), id);
    Json changed = stored()[0];
    // The sealed text is the very same, not sealed again.
    EXPECT_EQ(changed["secrets"].dump(), Json::array({{{"name", "API_TOKEN"}, {"sealed", sealed}}}).dump());
    EXPECT_EQ(changed["created_ms"], job["created_ms"]);

    // An id that names no job makes a new one at the end.
    Json unknown = input();
    unknown["id"] = "no-such-job";
    std::string other = save(unknown);
    EXPECT_NE(other, "no-such-job");
    EXPECT_EQ(stored()[1]["id"], other);

    // The list shows the names of the secrets and leaves out even the sealed text.
    Json list = driver->ok("jobs_list");
    EXPECT_EQ(list[0]["secret_names"], Json::array({"API_TOKEN"}));
    EXPECT_EQ(list[0].dump().find(sealed), std::string::npos);
    EXPECT_EQ(list[0]["schedule"], "daily at 09:00");
}

// Each case replaces one key of a valid input, and the file must afterwards be byte for byte what
// it was. The messages are compared whole, so rewording one means changing it here too.
TEST_F(Jobs, RefusalsLeaveTheFileAsItWas) {
    start();
    save(input());
    const std::string before = read_text(data / "jobs.json");
    write_text(home / "a-file", "x");
    const std::string prefix = "invalid args `input` for command `job_save`: ";
    // Two kinds of refusal are mixed. Values of the wrong type or range carry the prefix and the
    // path of the key, while values that can be read but make no sense get a plain sentence.
    // 4294967296 is 2^32, one more than a u32 holds, and 0.0099 is refused although it would round
    // to a full cent.
    struct Case {
        const char* key;
        Json value;
        std::string error;
    } cases[] = {
        {"secrets",
         {{{"name", "MY-KEY"}, {"value", "v"}}},
         "secret name MY-KEY must be letters, digits or _ (it becomes an environment variable)"},
        {"secrets",
         {{{"name", " GOOD "}, {"value", "v"}}, {{"name", " Ünï "}, {"value", ""}}},
         "secret name Ünï must be letters, digits or _ (it becomes an environment variable)"},
        {"cron", "0 9 * *", "a schedule needs 5 fields: minute hour day month weekday"},
        {"name", "  ", "a job needs a name and an instruction"},
        {"prompt", "\n", "a job needs a name and an instruction"},
        {"folder", (home / "missing").string(), "folder does not exist: " + (home / "missing").string()},
        {"folder", (home / "a-file").string(), "folder does not exist: " + (home / "a-file").string()},
        {"timeout_min", -1, prefix + "invalid type: integer `-1`, expected u32 at `timeout_min`"},
        {"timeout_min", 4294967296,
         prefix + "invalid type: integer `4294967296`, expected u32 at `timeout_min`"},
        {"permissions",
         {{"read", "yes"}},
         prefix + "invalid type: string \"yes\", expected a boolean at `permissions.read`"},
        {"secrets", {{{"name", "A"}}}, prefix + "missing field `secrets[0].value`"},
        {"max_cost", "1", prefix + "invalid type: string \"1\", expected a number at `max_cost`"},
        // Claude Code is handed the budget in cents, and refuses 0.00.
        {"max_cost", 0.004, "the budget per run must be at least $0.01 (leave it empty for no limit)"},
        {"max_cost", 0.0099, "the budget per run must be at least $0.01 (leave it empty for no limit)"},
    };
    for (const auto& c : cases) {
        Json job = input();
        job[c.key] = c.value;
        EXPECT_EQ(driver->error("job_save", {{"input", job}}), c.error) << c.key;
        EXPECT_EQ(read_text(data / "jobs.json"), before) << c.key;
    }
    // A schedule error wins over a blank name; a missing key is named.
    Json both = input();
    // Both fields are wrong, and only the schedule's error is reported.
    both["cron"] = "5-3 * * * *";
    both["name"] = "";
    EXPECT_EQ(driver->error("job_save", {{"input", both}}), "5-3 is outside 0-59");
    Json missing = input();
    missing.erase("timeout_min");
    EXPECT_EQ(driver->error("job_save", {{"input", missing}}), prefix + "missing field `timeout_min`");
    // An input that is no object at all is refused before any field is looked at.
    EXPECT_EQ(driver->error("job_save", {{"input", 5}}),
              prefix + "invalid type: integer `5`, expected a map");
    EXPECT_EQ(read_text(data / "jobs.json"), before);
}

TEST_F(Jobs, SavedValuesAreTrimmedAndKeptInRange) {
    start();
    // Timeouts are moved into the range 1 to 240 instead of being refused. A budget of 0 or less
    // means no limit and is stored as null, unlike the small positive ones refused above. The kind
    // is case-sensitive, so "Review" becomes null, and a schedule is trimmed only at its ends.
    struct Case {
        const char* key;
        Json sent;
        const char* stored_key;
        Json stored;
    } cases[] = {
        {"timeout_min", 0, "timeout_min", 1},       {"timeout_min", 500, "timeout_min", 240},
        {"timeout_min", 240, "timeout_min", 240},   {"max_cost", 0, "max_cost", nullptr},
        {"max_cost", -5, "max_cost", nullptr},      {"max_cost", 2.5, "max_cost", 2.5},
        {"max_cost", 0.01, "max_cost", 0.01},       {"kind", "Review", "kind", nullptr},
        {"kind", "review", "kind", "review"},       {"kind", "judge", "kind", "judge"},
        {"name", "  Nightly  ", "name", "Nightly"}, {"cron", " 0  9 * * * ", "cron", "0  9 * * *"},
        {"model", "opus", "model", "opus"},
    };
    for (const auto& c : cases) {
        Json job = input();
        job[c.key] = c.sent;
        std::string id = save(job);
        // The input has a null id, so each save appends a job and the newest one is the last.
        Json saved = stored().back();
        EXPECT_EQ(saved["id"], id);
        EXPECT_EQ(saved[c.stored_key], c.stored) << c.key << " " << c.sent.dump();
    }
    // Rows with blank names go; names are trimmed; a digit may lead; a value of spaces is sealed.
    Json job = input();
    // A blank name drops the row, but a value of spaces is a value and is kept.
    job["secrets"] = {{{"name", "  "}, {"value", "x"}}, {{"name", " 1_A "}, {"value", "   "}}};
    save(job);
    Json secrets = stored().back()["secrets"];
    ASSERT_EQ(secrets.size(), 1u);
    EXPECT_EQ(secrets[0]["name"], "1_A");
}

TEST_F(Jobs, ReviewStateSurvivesOnlyWhileTheKindStays) {
    // Written straight to the file, because the job input has no field for review_last.
    Json review = stored_job("r-1", "0 18 * * 1-5", false, 5);
    review["kind"] = "review";
    review["review_last"] = "abc123 tree456";
    write_text(data / "jobs.json", Json::array({review}).dump());
    start();
    Json job = input();
    job["id"] = "r-1";
    job["kind"] = "review";
    save(job);
    // The input does not mention the review state, so it has to be carried over from the stored
    // job, as the creation time is.
    EXPECT_EQ(stored()[0]["review_last"], "abc123 tree456");
    EXPECT_EQ(stored()[0]["created_ms"], 1);
    // Dropping the kind clears the review state with it.
    job["kind"] = nullptr;
    save(job);
    EXPECT_TRUE(stored()[0]["review_last"].is_null());
    EXPECT_TRUE(stored()[0]["kind"].is_null());
}

TEST_F(Jobs, StrictReaderRefusesTheWholeFileAndKeepsItAside) {
    Json good = stored_job("a", "0 9 * * *", true, 5);
    Json lacking = stored_job("b", "0 9 * * *", true, 5);
    lacking.erase("timeout_min");
    // Takes a good job, replaces one key and returns the text of a whole file, so that key is the
    // only reason for the refusal.
    auto with = [&](const char* key, Json value) {
        Json job = good;
        job[key] = std::move(value);
        return Json::array({job}).dump();
    };
    // The cases cover a missing key, null or a wrong type where a value is needed, numbers outside
    // the range or with a fraction, a key given twice, text after the end, an object in place of
    // the list and a byte that is not valid UTF-8. In the first, one bad job is enough to lose the
    // good one beside it.
    std::string refused[] = {
        Json::array({good, lacking}).dump(),
        with("secrets", nullptr),
        with("timeout_min", -1),
        with("timeout_min", 4294967296),
        with("created_ms", 1.5),
        with("permissions", nullptr),
        with("model", 5),
        R"([{"id":"a","id":"b"}])",
        Json::array({good}).dump() + " []",
        Json(good).dump(),
        "\xff[]",
    };
    std::vector<std::string> kept;
    for (const auto& text : refused) {
        write_text(data / "jobs.json", text);
        start();
        EXPECT_EQ(driver->ok("jobs_list"), Json::array()) << text;
        kept.push_back(text);
        // The list of copies grows by one with each round and is compared in order, so an
        // overwritten copy would show at once.
        EXPECT_EQ(kept_copies(data / "jobs.json"), kept) << "every refused file is kept, none over another";
        // The refused file is moved away, not copied. The next save therefore starts from an empty
        // list.
        EXPECT_FALSE(fs::exists(data / "jobs.json"));
    }
    // The program is ended before its log is read.
    driver->finish();
    std::vector<std::string> lines = read_log_lines(data / "logs" / "tallowbrook.log");
    std::string warning = " WARN  store " + (data / "jobs.json").string() + " could not be read (";
    // One warning for each refused file.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(warning) != std::string::npos; }),
              static_cast<long>(kept.size()));
}

TEST_F(Jobs, OptionalKeysMayBeMissingAndAreWrittenBackAsNull) {
    Json job = stored_job("a", "0 9 * * *", false, 5);
    // A key the reader does not know is no reason to refuse the file, but it is lost when the job
    // is written again.
    job["unknown"] = "gone after the next save";
    job["model"] = nullptr;
    // Two byte order marks in front of the text are skipped, and the file still counts as
    // readable.
    write_text(data / "jobs.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + Json::array({job}).dump());
    start();
    Json list = driver->ok("jobs_list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0]["model"].is_null());
    EXPECT_EQ(list[0]["secret_names"], Json::array());
    EXPECT_TRUE(kept_copies(data / "jobs.json").empty());

    int64_t before = now_ms();
    EXPECT_TRUE(driver->ok("job_enable", {{"id", "a"}, {"enabled", true}}).is_null());
    Json saved = stored()[0];
    // The 16 keys a saved job has: the missing optional ones have been filled in and the unknown
    // one has gone.
    EXPECT_EQ(saved.size(), 16u);
    EXPECT_FALSE(saved.contains("unknown"));
    EXPECT_TRUE(saved["max_cost"].is_null() && saved["kind"].is_null() && saved["review_last"].is_null());
    EXPECT_EQ(saved["secrets"], Json::array());
    // Switching a job on moves the handled time from 5 to now. Otherwise the fire times missed
    // while it was off would be due at once.
    EXPECT_GE(saved["last_handled_ms"].get<int64_t>(), before);

    // Switching off keeps the handled time; an unknown id writes nothing.
    driver->ok("job_enable", {{"id", "a"}, {"enabled", false}});
    EXPECT_EQ(stored()[0]["last_handled_ms"], saved["last_handled_ms"]);
    std::string text = read_text(data / "jobs.json");
    // Enabling needs an existing job, whereas deleting an unknown one succeeds.
    EXPECT_EQ(driver->error("job_enable", {{"id", "b"}, {"enabled", true}}), "no such job");
    EXPECT_EQ(read_text(data / "jobs.json"), text);
}

TEST_F(Jobs, EmptyListIsWrittenAsBrackets) {
    start();
    EXPECT_EQ(driver->ok("jobs_list"), Json::array());
    // Deleting an id that does not exist is no error, and the file is written all the same, even
    // though there was none before.
    EXPECT_TRUE(driver->ok("job_delete", {{"id", "none"}}).is_null());
    EXPECT_EQ(read_text(data / "jobs.json"), "[]");
}

// The times carry their offset from UTC, so the expected change of clocks can be read from the
// case itself.
struct NextCase {
    const char* zone;
    const char* cron;
    const char* last_handled;
    const char* next;
};

// Both cases have a local time that the clock change skips. In Berlin 02:30 does not exist on 28
// March 2027, and in Santiago midnight does not exist on 5 September, so the next run is a day
// later in each and not at a shifted hour.
TEST_F(Jobs, ListShowsTheNextRunInLocalTime) {
    NextCase cases[] = {
        {"Europe/Berlin", "30 2 * * *", "2027-03-28T01:59:00+01:00", "2027-03-29T02:30:00+02:00"},
        {"America/Santiago", "0 0 * * *", "2027-09-04T12:00:00-04:00", "2027-09-06T00:00:00-03:00"},
    };
    for (const auto& c : cases) {
        auto last = static_cast<uint64_t>(*rfc3339_ms(c.last_handled));
        // One job is on, one is off, and one has an hour out of range. The bad schedule does not
        // make the reader refuse the file.
        Json jobs = Json::array({stored_job("on", c.cron, true, last), stored_job("off", c.cron, false, last),
                                 stored_job("bad", "0 99 * * *", true, last)});
        write_text(data / "jobs.json", jobs.dump());
        start(c.zone);
        Json list = driver->ok("jobs_list");
        EXPECT_EQ(list[0]["next_ms"], *rfc3339_ms(c.next)) << c.zone;
        EXPECT_TRUE(list[0]["error"].is_null());
        // A disabled job has no next run, and that is not an error.
        EXPECT_TRUE(list[1]["next_ms"].is_null() && list[1]["error"].is_null());
        EXPECT_TRUE(list[2]["next_ms"].is_null());
        EXPECT_EQ(list[2]["error"], "99 is outside 0-23");
        // The description is still built from the fields of a schedule that is refused, so the
        // list shows both the text and the error.
        EXPECT_EQ(list[2]["schedule"], "daily at 99:00");
        EXPECT_EQ(list[0]["running"], false);
        EXPECT_TRUE(list[0]["last"].is_null() && list[0]["running_since_ms"].is_null());
    }
}

TEST_F(Jobs, ReviewDefaultsAndPreview) {
    start();
    Json defaults = driver->ok("review_defaults");
    // The length and the ending stand in for the whole text, so any change to the default prompt
    // has to update the number here.
    EXPECT_EQ(defaults["prompt"].get<std::string>().size(), 674u);
    EXPECT_TRUE(defaults["prompt"].get<std::string>().ends_with("STATUS ok otherwise."));
    EXPECT_EQ(defaults["commands"], Json::array({"git log *", "git diff *", "git show *", "git status *"}));
    Json preview = driver->ok("cron_preview", {{"expr", "*/15 * * * *"}});
    EXPECT_EQ(preview["description"], "every 15 minutes");
    EXPECT_EQ(preview["next"].size(), 3u);
    // A bad expression is a normal answer with its error inside, not a failed command, and the
    // order of the keys is compared too.
    EXPECT_EQ(driver->ok("cron_preview", {{"expr", "5-3 * * * *"}}).dump(),
              R"({"description":"","next":[],"error":"5-3 is outside 0-59"})");
}

} // namespace
