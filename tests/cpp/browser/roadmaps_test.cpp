// Roadmap cards: `roadmaps` through the real program over real repositories, and the rules of
// reading roadmap.yaml and server.py, case by case.
#include "browser/roadmap.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A missing effort counts 1, so t1, t5 and t6 add up to 3 and the others add 0. Two tasks count as
// blocked: t3 by its status and t4 because no task t404 exists. Any change to these lines has to
// be carried over to the numbers in the test below.
constexpr const char* app_roadmap = R"(project: app
tagline: The app
updated: 2026-10-24
phases:
  - name: one
    tasks:
      - {id: t1, title: First, status: done, effort: 1}
      - {id: t2, title: Second, status: in_progress, effort: 0}
      - {id: t3, title: Third, status: blocked, effort: 0}
      - {id: t4, title: Fourth, depends_on: [t404], effort: 0}
  - name: two
    tasks:
      - {id: t5, title: Fifth, depends_on: [t1], effort: 1}
      - {id: t6, title: Sixth, status: todo}
      - {id: t7, title: Seventh, effort: 0}
      - {id: t8, title: Eighth, effort: 0}
open_decisions:
  - {id: d1, title: Which database}
  - {id: d2, title: Which name, status: closed}
  - {id: d3, title: Which host, status: open}
)";

std::vector<std::string> ids_of(const Json& items) {
    std::vector<std::string> ids;
    for (const Json& item : items)
        ids.push_back(item["id"]);
    return ids;
}

TEST(RoadmapsCommand, OneCardPerFolderOfTheWorkspaceWithItsCounts) {
    GitSandbox git;
    fs::path work = git / "W";
    fs::path app = git.script("W/app", "git init -q\nmkdir vovidarevo");
    write_text(app / "roadmap.yaml", app_roadmap);
    write_text(app / "vovidarevo" / "server.py", "import argparse\np = argparse.ArgumentParser()\n"
                                                 "p.add_argument(\"--port\", type=int, default=8765)\n");
    fs::path empty = git.script("W/empty", "git init -q\ntouch roadmap.yaml");
    git.script("W/plain", "git init -q");

    DriverProcess driver(git.env());
    // The app folder is named as a root and also lies below the root W, yet it must give one card.
    // The plain repository has no roadmap.yaml and gives none, which leaves app and empty.
    Json cards = driver.ok("roadmaps", {{"roots", {app.string(), work.string()}}});
    ASSERT_EQ(cards.size(), 2u) << cards.dump();

    const Json& card = cards[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : card.items())
        keys.push_back(key);
    // The keys are collected in the order the object yields them, so their order is checked as
    // well as their names.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"repo", "project", "tagline", "updated", "tasks", "effort_total",
                                        "effort_done", "effort_in_progress", "pct_done", "in_progress",
                                        "blocked", "next_up", "open_decisions", "vovidarevo_port", "error"}));
    EXPECT_EQ(card["repo"], app.string());
    EXPECT_EQ(card["project"], "app");
    EXPECT_EQ(card["tagline"], "The app");
    EXPECT_EQ(card["updated"], "2026-10-24");
    EXPECT_EQ(card["tasks"], 8);
    EXPECT_EQ(card["effort_total"], 3);
    EXPECT_EQ(card["effort_done"], 1);
    // Comparing the printed JSON checks the rounding to one decimal and the written form together:
    // 1 of 3 is 33.3.
    EXPECT_EQ(card["pct_done"].dump(), "33.3");
    EXPECT_EQ(ids_of(card["in_progress"]), (std::vector<std::string>{"t2"}));
    EXPECT_EQ(card["in_progress"][0], Json({{"id", "t2"}, {"title", "Second"}}));
    EXPECT_EQ(card["blocked"], 2);
    // Four tasks are ready, t5 because t1 is done and t6 to t8 because they depend on nothing. The
    // list stops at three, so t8 is left out.
    EXPECT_EQ(ids_of(card["next_up"]), (std::vector<std::string>{"t5", "t6", "t7"}));
    // d1 has no status and counts as open; d2 is closed and dropped.
    EXPECT_EQ(ids_of(card["open_decisions"]), (std::vector<std::string>{"d1", "d3"}));
    EXPECT_EQ(card["vovidarevo_port"], 8765);
    EXPECT_TRUE(card["error"].is_null());

    // A file of zero bytes still gives a card: the folder name stands in for the project, the
    // counts are zero and the error says why.
    const Json& broken = cards[1];
    EXPECT_EQ(broken["repo"], (work / "empty").string()) << "found below a root: the root joined with /";
    EXPECT_EQ(broken["project"], "empty");
    EXPECT_EQ(broken["error"], "roadmap.yaml does not parse: EOF while parsing a value");
    EXPECT_EQ(broken["tasks"], 0);
    EXPECT_EQ(broken["pct_done"].dump(), "0.0");
    EXPECT_TRUE(broken["vovidarevo_port"].is_null());
    (void)empty;

    // A root that does not exist gives an empty list and no error, whereas roots given as a string
    // instead of a list is an error.
    EXPECT_EQ(driver.ok("roadmaps", {{"roots", {(git / "missing").string()}}}), Json::array());
    EXPECT_NE(driver.error("roadmaps", {{"roots", "W"}}), "");
}

// What one roadmap.yaml gives; a folder per case.
struct Case {
    const char* name;
    std::string yaml;
    // The cases fill these by position: number of tasks, sum of all efforts, sum of the efforts of
    // done tasks, number of blocked tasks.
    uint32_t tasks, total, done, blocked;
    std::vector<std::string> next_up;
    // The default lets a case without a task in progress leave this field out.
    std::vector<std::string> in_progress = {};
};

std::vector<std::string> item_ids(const std::vector<RoadmapItem>& items) {
    std::vector<std::string> ids;
    for (const RoadmapItem& item : items)
        ids.push_back(item.id);
    return ids;
}

// The task lines must come already indented to sit below the tasks key; the cases use six spaces.
std::string tasks_yaml(const std::string& tasks) { return "phases:\n  - tasks:\n" + tasks; }

// Besides efforts, the cases pin how status and dependencies combine. A dependency is met when the
// first task with that id is done, so one on an unknown id or on the task itself blocks. Where an
// id occurs twice, the later task still counts on its own and can be next up, as the second x is.
// The status blocked wins over met dependencies, and in_progress wins over unmet ones.
TEST(ReadRoadmap, TheRulesOfReadingTasks) {
    // In the first case a to d count 1 each, e counts 0 and f is hexadecimal 0x10, that is 16,
    // which makes 20. In the second, 4294967297 is 2 to the power of 32 plus 1, so its low 32 bits
    // are 1.
    const std::vector<Case> cases = {
        {"efforts: missing, quoted, negative and 2.5 count 1; 0 counts 0",
         tasks_yaml(
             "      - {id: a, status: done}\n      - {id: b, status: done, effort: \"3\"}\n"
             "      - {id: c, status: done, effort: -2}\n      - {id: d, status: done, effort: 2.5}\n"
             "      - {id: e, status: done, effort: 0}\n      - {id: f, status: done, effort: 0x10}\n"),
         6,
         20,
         20,
         0,
         {}},
        {"efforts: the low 32 bits of a large integer",
         tasks_yaml("      - {id: a, effort: 4294967297}\n"),
         1,
         1,
         0,
         0,
         {"a"}},
        {"a blocked task whose dependencies are done is blocked",
         tasks_yaml("      - {id: a, status: done}\n      - {id: b, status: blocked, depends_on: [a]}\n"),
         2,
         2,
         1,
         1,
         {}},
        {"a task in progress with an unmet dependency is not blocked",
         tasks_yaml("      - {id: a}\n      - {id: b, status: in_progress, depends_on: [zzz]}\n"),
         2,
         2,
         0,
         0,
         {"a"},
         {"b"}},
        {"the number 3 in depends_on is met by a done task whose id is 3; a scalar depends_on is none",
         tasks_yaml("      - {id: 3, status: done}\n      - {id: b, depends_on: [3]}\n"
                    "      - {id: c, depends_on: 3}\n      - {id: d, depends_on: [\"3\"]}\n"),
         4,
         4,
         1,
         0,
         {"b", "c", "d"}},
        {"a missing dependency and one on itself block",
         tasks_yaml("      - {id: a, depends_on: [nope]}\n      - {id: b, depends_on: [b]}\n"),
         2,
         2,
         0,
         2,
         {}},
        {"the first task of an id decides",
         tasks_yaml("      - {id: x, status: done}\n      - {id: x, status: todo}\n      - {id: y, "
                    "depends_on: [x]}\n"),
         3,
         3,
         1,
         0,
         {"x", "y"}},
        {"Done with a capital is not done",
         tasks_yaml("      - {id: a, status: Done, effort: 2}\n"),
         1,
         2,
         0,
         0,
         {"a"}},
        {"five ready tasks give three next up",
         tasks_yaml("      - {id: a}\n      - {id: b}\n      - {id: c}\n      - {id: d}\n      - {id: e}\n"),
         5,
         5,
         0,
         0,
         {"a", "b", "c"}},
        {"a tagged list and a tagged effort are looked through",
         "phases: !list\n  - tasks: !more\n      - {id: a, status: done, effort: !weight 4}\n",
         1,
         4,
         4,
         0,
         {}},
        {"lists that are not lists count as empty", "phases:\n  tasks: [{id: a}]\n", 0, 0, 0, 0, {}},
        {"a document marker alone is an empty roadmap", "---\n", 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps one file from being read by the next.
        TempDir dir;
        write_text(dir / "roadmap.yaml", c.yaml);
        auto card = read_roadmap(dir.path().string());
        // Guards the dereferences below. Unlike the EXPECT lines, a failure here ends the test and
        // skips the cases that follow.
        ASSERT_TRUE(card) << c.name;
        EXPECT_FALSE(card->error) << c.name << ": " << card->error.value_or("");
        EXPECT_EQ(card->tasks, c.tasks) << c.name;
        EXPECT_EQ(card->effort_total, c.total) << c.name;
        EXPECT_EQ(card->effort_done, c.done) << c.name;
        EXPECT_EQ(card->blocked, c.blocked) << c.name;
        // Compared as lists, so the tasks must also come in the order of the file.
        EXPECT_EQ(item_ids(card->next_up), c.next_up) << c.name;
        EXPECT_EQ(item_ids(card->in_progress), c.in_progress) << c.name;
    }
}

TEST(ReadRoadmap, TextsOfValuesAndDecisions) {
    TempDir dir;
    // The folder's name matters, since it is what the project falls back to.
    fs::path folder = dir / "proj";
    write_text(folder / "roadmap.yaml", "project: !!str named\ntagline: 12.50\nupdated: true\n"
                                        "open_decisions:\n  - {id: 0o17, title: \"quoted\"}\n"
                                        "  - {id: b, title: ~, status: open}\n  - {id: c, status: later}\n"
                                        "  - plain\n");
    auto card = read_roadmap(folder.string());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->project, "proj") << "an explicit tag gives the empty text, so the folder name stays";
    // Values that are not strings are turned into text from what was read, not from how it was
    // written: 12.50 gives 12.5, and the octal id 0o17 gives 15, from 1 times 8 plus 7.
    EXPECT_EQ(card->tagline, "12.5");
    EXPECT_EQ(card->updated, "true");
    // Four decisions are listed. The one with the status later is left out, so the bare word
    // plain, which has no status at all, moves up to index 2.
    ASSERT_EQ(card->open_decisions.size(), 3u);
    EXPECT_EQ(card->open_decisions[0].id, "15");
    EXPECT_EQ(card->open_decisions[0].title, "quoted");
    // The title ~ is YAML's null and reads as empty text.
    EXPECT_EQ(card->open_decisions[1].title, "");
    EXPECT_EQ(card->open_decisions[2].id, "") << "a decision that is not a mapping has empty texts";
}

TEST(ReadRoadmap, FilesThatDoNotParseOrAreNotText) {
    struct Broken {
        std::string yaml;
        std::string error; // empty: any reader message
    };
    // A file with just a comment is an error, while the lone document marker in the test above is
    // an empty roadmap. The 100000 open brackets check that extreme nesting comes back as an error
    // like any other instead of exhausting the stack.
    const std::vector<Broken> cases = {
        {"# nothing but a comment\n", "roadmap.yaml does not parse: EOF while parsing a value"},
        {"a: 1\n---\nb: 2\n", "roadmap.yaml does not parse: deserializing from YAML containing more than one "
                              "document is not supported"},
        {"phases: [1, 2\n", ""},
        {std::string(100000, '['), ""},
    };
    for (const Broken& c : cases) {
        TempDir dir;
        write_text(dir / "roadmap.yaml", c.yaml);
        auto card = read_roadmap(dir.path().string());
        // The text is cut to 40 characters so that a failure in the bracket case does not print
        // all of it.
        ASSERT_TRUE(card && card->error) << c.yaml.substr(0, 40);
        // Without a fixed message the prefix is checked, and that something follows it: the prefix
        // has 29 characters, so a size above 30 means at least two more.
        if (!c.error.empty())
            EXPECT_EQ(*card->error, c.error);
        else
            EXPECT_TRUE(card->error->starts_with("roadmap.yaml does not parse: ") && card->error->size() > 30)
                << *card->error;
        EXPECT_EQ(card->tasks, 0u);
    }
    TempDir dir;
    // The bytes ff and fe never occur in UTF-8. Such a file gives no card at all, unlike one that
    // is text but does not parse, which gives a card with an error.
    write_text(dir / "roadmap.yaml", "project: \xff\xfe\n");
    EXPECT_FALSE(read_roadmap(dir.path().string())) << "not UTF-8: the folder is left out";
    // Here roadmap.yaml is itself a folder, which gives no card either.
    fs::create_directories(dir / "folder" / "roadmap.yaml");
    EXPECT_FALSE(read_roadmap((dir / "folder").string()));
    // Opening a pipe for reading blocks until a writer appears, and none does here, so a reader
    // that did not look at the file type first would hang the test.
    ASSERT_EQ(run_shell("mkfifo '" + (dir / "pipe").string() + "' && mkdir -p '" + (dir / "piped").string() +
                        "' && mv '" + (dir / "pipe").string() + "' '" +
                        (dir / "piped" / "roadmap.yaml").string() + "'"),
              0);
    EXPECT_FALSE(read_roadmap((dir / "piped").string())) << "a pipe is not waited for";
}

TEST(ReadRoadmap, PercentDoneInItsShortestForm) {
    struct Percent {
        uint32_t done, total;
        const char* json;
    };
    // The pairs cover rounding up (2 of 3 is 66.66..., shown as 66.7), a total of zero, which must
    // give 0.0 instead of dividing, and whole numbers that keep their decimal. 1 of 2000 is 0.05
    // percent and is shown as 0.1.
    for (const Percent& c : std::vector<Percent>{{1, 3, "33.3"},
                                                 {2, 3, "66.7"},
                                                 {0, 0, "0.0"},
                                                 {5, 5, "100.0"},
                                                 {1, 8, "12.5"},
                                                 {1, 2000, "0.1"}}) {
        // The card goes through roadmaps_view because the printed form of the number is part of
        // what is checked.
        Roadmap card;
        card.pct_done = roadmap_pct_done(c.done, c.total);
        EXPECT_EQ(roadmaps_view({card})[0]["pct_done"].dump(), c.json) << c.done << "/" << c.total;
    }
}

TEST(VovidarevoPort, TheFirstLineWithTheOptionAndADefaultDecides) {
    struct Script {
        std::string text;
        // Empty when the script names no usable default port.
        std::optional<uint16_t> port;
    };
    // Leading zeros are read as decimal, so 09000 is 9000, and Windows line ends do no harm. The
    // option must stand in double quotes and the digits must follow default= directly. Once a line
    // has both the option and a default it decides, so after the "default= 8765" line the 8000
    // below it is not tried. 70000 is above 65535, the largest port, and a default on a line
    // without the option does not count.
    const std::vector<Script> cases = {
        {"p.add_argument(\"--port\", type=int, default=8765)\n", 8765},
        {"x = 1\r\np.add_argument(\"--port\", default=09000)\r\n", 9000},
        {"p.add_argument('--port', default=8765)\n", std::nullopt},
        {"p.add_argument(\"--port\", default= 8765)\np.add_argument(\"--port\", default=8000)\n",
         std::nullopt},
        {"p.add_argument(\"--port\", default=70000)\n", std::nullopt},
        {"p.add_argument(\"--port\", type=int)\nPORT = 1  # default=2\n", std::nullopt},
    };
    for (const Script& c : cases)
        EXPECT_EQ(vovidarevo_default_port(c.text), c.port) << c.text;
}

} // namespace
