// The rules and memory files Claude Code loads for a folder, and the name of a folder's project folder.
#include "core/text.hpp"
#include "sessions/rules.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// "group label lines" per row inside the test's own folder (the walk goes on up to "/").
std::vector<std::string> rows_inside(const std::vector<RuleFile>& rows, const fs::path& root) {
    // Without the filter, rule files in folders above the temporary one would add rows that depend
    // on the machine.
    std::vector<std::string> texts;
    for (const auto& row : rows)
        if (row.path.starts_with(root.string() + "/"))
            texts.push_back(row.group + " " + row.label + " " + std::to_string(row.lines));
    return texts;
}

} // namespace

TEST(SessionRules, RowsComeInTheWalksOrderEachFileOnce) {
    TempDir home;
    fs::path proj = home / "proj";
    write_text(home / ".claude" / "CLAUDE.md", "user rules\n");
    // Seven bytes and two lines: the last line counts without a line break at its end. The empty
    // file below still gets a row, with 0 lines.
    write_text(proj / "CLAUDE.md", "one\ntwo");
    write_text(proj / "CLAUDE.local.md", "");
    write_text(proj / ".claude" / "CLAUDE.md", "x");
    // Two of these four become rows: the ending is matched in any letter case, so A.MD counts,
    // while notes.txt and a bare ".md" do not.
    for (const char* name : {"b.md", "A.MD", "notes.txt", ".md"})
        write_text(proj / ".claude" / "rules" / name, "rule\n");
    // A folder with a fitting name must not be listed as a rule.
    fs::create_directories(proj / ".claude" / "rules" / "x.md");
    fs::create_directories(home / "CLAUDE.md"); // a folder of that name is no file
    // Memory files lie under the home, in a folder named after the project's full path, and not in
    // the project itself.
    fs::path memory = home / ".claude" / "projects" / claude_project_dir_name(proj.string()) / "memory";
    for (const char* name : {"notes.md", "MEMORY.md", "a.md"})
        write_text(memory / name, "m\n");

    auto rows = session_rules(proj, home.path());
    EXPECT_EQ(rows_inside(rows, home.path()), (std::vector<std::string>{
                                                  "user CLAUDE.md (all projects) 1",
                                                  "project CLAUDE.md (proj) 2",
                                                  "project CLAUDE.local.md (proj) 0",
                                                  "project .claude/CLAUDE.md (proj) 1",
                                                  "rules A.MD (proj) 1",
                                                  "rules b.md (proj) 1",
                                                  "memory MEMORY.md 1",
                                                  "memory a.md 1",
                                                  "memory notes.md 1",
                                              }));
    EXPECT_EQ(rows[0].path, (home / ".claude" / "CLAUDE.md").string());
    // "user rules" and its line break make 11 bytes.
    EXPECT_EQ(rows[0].bytes, 11u);
    EXPECT_EQ(rows[3].path, (proj / ".claude/CLAUDE.md").string());
    EXPECT_EQ(json_dump(rule_files_json({rows[1]})),
              R"x([{"group":"project","label":"CLAUDE.md (proj)","path":")x" + (proj / "CLAUDE.md").string() +
                  R"x(","bytes":7,"lines":2}])x");
}

TEST(SessionRules, TheHomeFoldersOwnClaudeFileIsOnlyTheUserRow) {
    TempDir home;
    // The walk up from proj also passes through the home folder, where this file would be met a
    // second time as a project file. It must appear once, as the user row, while the CLAUDE.md
    // directly in the home is an ordinary project row.
    write_text(home / ".claude" / "CLAUDE.md", "u\n");
    write_text(home / "CLAUDE.md", "h\n");
    // A trailing "/" on the folder changes neither the walk nor the names.
    auto rows = session_rules(home / "proj/", home.path());
    // The label shows the folder's name, and a temporary folder's name is not known beforehand.
    std::string home_name = home.path().filename().string();
    EXPECT_EQ(rows_inside(rows, home.path()),
              (std::vector<std::string>{"user CLAUDE.md (all projects) 1",
                                        "project CLAUDE.md (" + home_name + ") 1"}));
}

TEST(SessionRules, LinesAreCountedUpToTwoMebibytes) {
    // 2,097,152 bytes are exactly 2 MiB and still counted. One byte more gives 0 lines, while the
    // row and its true size remain, so 0 lines does not always mean an empty file.
    struct Case {
        std::string contents;
        uint32_t lines;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"a\n", 1},
        {"a\nb", 2},
        {"\n\n", 2},
        {std::string(2097152, 'x'), 1},
        {std::string(2097153, 'x'), 0},
    };
    for (const Case& c : cases) {
        TempDir home;
        write_text(home / "p" / "CLAUDE.md", c.contents);
        // The home given here does not exist, so there is no user row and rows[0] is the file just
        // written.
        auto rows = session_rules(home / "p", home / "nobody");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].bytes, c.contents.size());
        EXPECT_EQ(rows[0].lines, c.lines) << c.contents.size() << " bytes";
    }
}

TEST(SessionRules, MemoryComesFromTheNearestFolderWithMarkdownInIt) {
    TempDir home;
    fs::path app = home / "work" / "app";
    fs::path projects = home / ".claude" / "projects";
    // The folder's own memory holds no markdown, so the search goes on to its parent "work". It
    // stops there: the memory of the home folder, one step further up, is not added.
    write_text(projects / claude_project_dir_name(app.string()) / "memory" / "notes.txt", "not markdown\n");
    write_text(projects / claude_project_dir_name((home / "work").string()) / "memory" / "MEMORY.md", "up\n");
    write_text(projects / claude_project_dir_name(home.path().string()) / "memory" / "MEMORY.md",
               "further\n");
    auto rows = session_rules(app, home.path());
    // A single row shows that memory is taken from one folder and not gathered along the way.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].group, "memory");
    EXPECT_EQ(
        rows[0].path,
        (projects / claude_project_dir_name((home / "work").string()) / "memory" / "MEMORY.md").string());
}

TEST(SessionRules, ProjectFolderNames) {
    // Each character that is not an ASCII letter or digit becomes one "-", counted by character
    // and not by byte: six Cyrillic letters of two bytes each give six, a four-byte emoji gives
    // one, and so does a stray byte. A trailing "/" is dropped unless it is the whole path. The
    // last literal is split because "b" would otherwise be read as part of the hex escape.
    struct Case {
        std::string path;
        std::string name;
    } cases[] = {
        {"/home/u/my_app", "-home-u-my-app"},
        {"/home/u/work/", "-home-u-work"},
        {"/home/u/my.proj.2024", "-home-u-my-proj-2024"},
        {"/", "-"},
        {"", ""},
        {"/srv/\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82", "-srv-------"},
        {"/a/\xF0\x9F\x98\x80", "-a--"},
        {"/a/\xFF"
         "b",
         "-a--b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(claude_project_dir_name(c.path), c.name) << c.path;
}

TEST(SessionRules, TheCommandReadsTheHomeFolder) {
    TempDir home;
    write_text(home / ".claude" / "CLAUDE.md", "u\n");
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    Json rows = driver.ok("session_rules", {{"cwd", (home / "proj").string()}});
    // The exact number of rows is left open, since the walk may find files above the temporary
    // folder; the user row comes first in any case.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["label"], "CLAUDE.md (all projects)");
    // A wrong type is answered with an error and does not end the driver, which still finishes
    // with 0 below.
    EXPECT_EQ(driver.error("session_rules", {{"cwd", 7}}),
              "invalid args `cwd` for command `session_rules`: invalid type: integer `7`, expected a string");
    EXPECT_EQ(driver.finish(), 0);
}
