// docs_list through the real program: which roots the sessions and added paths make, what each
// root lists, and the log line.
#include "core/applog.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;

namespace {

// Each test lays out folders in a sandbox, starts the program on that environment and compares the
// JSON roots it returns. Sessions lead to roots through their folder or, when that folder is gone,
// through the repositories in their turn file; added paths then join a root or make a new one. The
// helpers write such turn files, pull the paths out of a root and pick matching lines from the log
// the program leaves in the sandbox's data folder.
class DocsList : public ::testing::Test {
protected:
    GitSandbox git;

    // Each line is cut to start at the prefix, so whatever the log writes before it does not
    // matter to the comparisons, and lines without the prefix are left out.
    std::vector<std::string> log_lines(const std::string& prefix) {
        std::vector<std::string> lines;
        for (const std::string& line : read_log_lines(git / "data" / "logs" / "tallowbrook.log"))
            if (auto at = line.find(prefix); at != std::string::npos)
                lines.push_back(line.substr(at));
        return lines;
    }

    // A session's turn file with one closed turn per repository, oldest first.
    void write_turns(const std::string& session, const std::vector<fs::path>& repos) {
        std::string text = "[";
        // Serves as both id and start time, so the turns get 1000, 1001, 1002 and so on in the
        // order of the repositories. A value above 1000 also tells that a comma is due before the
        // entry.
        uint64_t ms = 1000;
        for (const fs::path& repo : repos) {
            text += std::string(ms > 1000 ? "," : "") + R"({"id":")" + std::to_string(ms) +
                    R"(","session":")" + session + R"(","repo":")" + repo.string() +
                    R"(","kind":"turn","label":"","started_ms":)" + std::to_string(ms) +
                    R"(,"ended_ms":1,"before":"a","after":"b","files":[{"status":"M","path":"f"}]})";
            ++ms;
        }
        // The file is named after the session, and the closing bracket is added only here, so an
        // empty list of repositories still gives a valid empty array.
        write_text(git / "data" / "turns" / (session + ".json"), text + "]");
    }
};

// Keeps the order of the answer, so comparing the result with a list checks the sorting as well as
// the contents.
std::vector<std::string> paths_of(const Json& root) {
    std::vector<std::string> paths;
    for (const Json& file : root["files"])
        paths.push_back(file["path"]);
    return paths;
}

Json session(const std::string& id, const fs::path& cwd) { return {{"id", id}, {"cwd", cwd.string()}}; }

// The session sits in docs, yet the root is the repository's top and the files are listed from
// there. Left out are node_modules, .vscode, the nested repository, the folder marked by
// pyvenv.cfg and the text file, while .github stays in.
TEST_F(DocsList, ARepositoryOfASessionInItsDocsFolder) {
    fs::path repo = git.script("repo", R"(
git init -q
mkdir -p docs .github node_modules/pkg .vscode nested tools/env
echo '# Read me' > README.md; echo c > CHANGELOG.md; echo a > docs/a.md; echo g > .github/g.md
echo n > node_modules/pkg/n.md; echo v > .vscode/v.md; echo s > docs/notes.txt
git init -q nested && echo x > nested/x.md
touch tools/env/pyvenv.cfg && echo p > tools/env/p.md
)");
    DriverProcess driver(git.env());
    Json roots =
        driver.ok("docs_list", {{"sessions", {session("s1", repo / "docs")}}, {"added", Json::array()}});
    ASSERT_EQ(roots.size(), 1u) << roots.dump();
    const Json& root = roots[0];
    EXPECT_EQ(root["root"], repo.string());
    EXPECT_EQ(root["name"], "repo");
    EXPECT_EQ(root["is_repo"], true);
    EXPECT_EQ(root["sessions"], Json::array({"s1"}));
    EXPECT_EQ(root["missing"], false);
    EXPECT_EQ(root["truncated"], false);
    // Sorted without regard to case: by bytes README.md would come before docs/a.md.
    EXPECT_EQ(paths_of(root),
              (std::vector<std::string>{".github/g.md", "CHANGELOG.md", "docs/a.md", "README.md"}));
    // Index 3 is README.md in that order: nine characters of heading and the line break from echo
    // make 10 bytes.
    EXPECT_EQ(root["files"][3]["size"], 10);
    std::vector<std::string> keys;
    for (const auto& [key, value] : root.items())
        keys.push_back(key);
    // This order is not alphabetical, so the comparison holds only while the answer and its
    // parsing keep keys as they were written.
    EXPECT_EQ(keys, (std::vector<std::string>{"root", "name", "is_repo", "files", "truncated", "sessions",
                                              "added", "missing"}));
    // One call leaves one line, and its 4 files are the four paths checked above.
    auto lines = log_lines("docs  listed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("docs  listed 4 files in 1 folders in \\d+ ms")))
        << lines[0];
}

// The limit holds for what the walk finds; a file pinned by hand comes on top of it.
TEST_F(DocsList, StopsAtTwoThousandDocumentsAndAddsPinnedOnes) {
    fs::path repo = git.script("big", "git init -q");
    // Spreads the files over 25 folders of 100 each, so the limit has to count across folders and
    // not within one.
    for (int i = 0; i < 2500; ++i)
        write_text(repo / ("d" + std::to_string(i % 25)) / ("f" + std::to_string(i) + ".md"), "x");
    // Where the walk never looks, so the pinned file is surely one more.
    fs::path pinned = repo / "node_modules" / "pinned.md";
    write_text(pinned, "p");
    DriverProcess driver(git.env());
    Json roots = driver.ok("docs_list", {{"sessions", {session("s1", repo)}}, {"added", {pinned.string()}}});
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]["truncated"], true);
    std::vector<std::string> paths = paths_of(roots[0]);
    // 2000 from the walk and the pinned one, which also shows that pinning reaches into a folder
    // the walk skips.
    EXPECT_EQ(paths.size(), 2001u);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "node_modules/pinned.md"), paths.end());
    EXPECT_EQ(roots[0]["added"], Json::array({pinned.string()}));
}

// One call mixes every source of roots, so the test also covers how they merge: a path that
// belongs to a root already made joins it and does not make a second one.
TEST_F(DocsList, RootsOfEveryKind) {
    fs::path repo = git.script("app", "git init -q && mkdir -p sub && echo r > README.md");
    fs::path other = git.script("other", "git init -q && echo o > o.md");
    fs::path plain = git.script(
        "plain", "mkdir -p sub && echo t > top.md && echo d > sub/deep.md && echo e > sub/extra.md");
    // The folder deep and a to k are 12 levels, so at12.md is the last depth still listed and
    // at13.md, one folder further down in l, is not. The file .git marks nested as a repository of
    // its own, which an added folder is walked into all the same. linked is reached by its real
    // name only, not a second time through link-dir.
    fs::path notes = git.script("notes", R"(
mkdir -p .claude/commands .claude/worktrees/w BUILD nested deep/a/b/c/d/e/f/g/h/i/j/k/l venv2 linked
echo t > top.md; echo c > .claude/commands/c.md; echo w > .claude/worktrees/w/w.md; echo b > BUILD/b.md
echo g > nested/.git; echo n > nested/n.md; echo p > venv2/p.md; touch venv2/pyvenv.cfg
echo 11 > deep/a/b/c/d/e/f/g/h/i/j/k/at12.md; echo 12 > deep/a/b/c/d/e/f/g/h/i/j/k/l/at13.md
echo l > linked/l.md; ln -s ../linked link-dir; ln -s top.md link.md
)");
    fs::path misc = git.script("misc", "echo o > only.md && echo x > more.md && echo t > more.txt");
    // The turns name a repository no other session uses, a folder that does not exist and one that
    // already is a root. The first makes a root, the second makes none, and the third only adds
    // this session to the existing root.
    write_turns("gone-session", {other, git / "vanished", repo});
    std::vector<std::string> added = {
        "  " + notes.string() + "  ",      // trimmed, kept as given
        (git / "missing-folder").string(), // becomes a root all the same
        "relative/notes",                  // not absolute: dropped
        (plain / "sub" / "deep.md").string(),
        (misc / "only.md").string(),
        (misc / "more.txt").string(), // a file, but not Markdown: nothing
        repo.string(),                // a session's repository: the same root
    };
    // s1 comes twice and must be named once, and s2 sits in a subfolder that leads to the same
    // repository. The folder of gone-session is never created, so only its turns can place it.
    Json sessions = {session("s1", repo), session("s2", repo / "sub"), session("s1", repo),
                     session("s3", plain), session("gone-session", git / "gone")};
    DriverProcess driver(git.env());
    Json roots = driver.ok("docs_list", {{"sessions", sessions}, {"added", added}});
    std::vector<std::string> order;
    for (const Json& root : roots)
        order.push_back(root["root"]);
    std::string missing = (git / "missing-folder").string();
    // Roots from session folders come first, then those from turns, then those from added paths.
    // The pinned deep.md makes no root because its file lies below plain, which is one already.
    ASSERT_EQ(order, (std::vector<std::string>{repo.string(), plain.string(), other.string(), notes.string(),
                                               missing, misc.string()}))
        << roots.dump(1);

    // Sessions each once, in the order they came; the repository's own top folder added by hand.
    EXPECT_EQ(roots[0]["sessions"], Json::array({"s1", "s2", "gone-session"}));
    EXPECT_EQ(roots[0]["is_repo"], true);
    EXPECT_EQ(roots[0]["added"], Json::array({repo.string()}));
    EXPECT_EQ(paths_of(roots[0]), (std::vector<std::string>{"README.md"}));
    // A plain session folder: its own top files and what was pinned to it.
    EXPECT_EQ(roots[1]["is_repo"], false);
    EXPECT_EQ(paths_of(roots[1]), (std::vector<std::string>{"sub/deep.md", "top.md"}));
    EXPECT_EQ(roots[1]["added"], Json::array({(plain / "sub" / "deep.md").string()}));
    // A repository only the turns of a session whose folder is gone worked in.
    EXPECT_EQ(roots[2]["sessions"], Json::array({"gone-session"}));
    EXPECT_EQ(roots[2]["is_repo"], true);
    // A folder added by hand: walked, nested repositories included, links and skipped folders not.
    EXPECT_EQ(roots[3]["added"], Json::array({"  " + notes.string() + "  "}));
    EXPECT_EQ(paths_of(roots[3]),
              (std::vector<std::string>{".claude/commands/c.md", "deep/a/b/c/d/e/f/g/h/i/j/k/at12.md",
                                        "linked/l.md", "nested/n.md", "top.md"}));
    EXPECT_EQ(roots[4]["missing"], true);
    EXPECT_TRUE(roots[4]["files"].empty());
    EXPECT_EQ(roots[4]["added"], Json::array({missing}));
    // A root made for one pinned file shows that file alone.
    EXPECT_EQ(paths_of(roots[5]), (std::vector<std::string>{"only.md"}));
    EXPECT_EQ(roots[5]["name"], "misc");

    auto lines = log_lines("docs  listed");
    ASSERT_EQ(lines.size(), 1u);
    // The six roots hold 1, 2, 1, 5, 0 and 1 files, which makes 10; the missing folder still
    // counts as a folder.
    EXPECT_TRUE(lines[0].starts_with("docs  listed 10 files in 6 folders in ")) << lines[0];
}

TEST_F(DocsList, RefusesSessionsOfTheWrongShape) {
    DriverProcess driver(git.env());
    // In turn: a string in place of the list, a pair without its folder, an object without cwd,
    // and an id that is a number.
    for (Json sessions : {Json("s1"), Json::array({Json::array({"s1"})}), Json::array({{{"id", "s1"}}}),
                          Json::array({{{"id", 1}, {"cwd", "/"}}})}) {
        std::string error = driver.error("docs_list", {{"sessions", sessions}, {"added", Json::array()}});
        EXPECT_TRUE(error.starts_with("invalid args `sessions` for command `docs_list`: ")) << error;
    }
    // A session may also come as a pair of id and folder, and an unknown key in an object is
    // ignored. The first inner list becomes such a pair, not an object, because its elements are
    // plain strings.
    Json empty = driver.ok(
        "docs_list", {{"sessions", {{"s1", "/nowhere"}, {{"id", "s2"}, {"cwd", "/nowhere"}, {"name", "x"}}}},
                      {"added", Json::array()}});
    // A session whose folder does not exist and that has no turns makes no root, unlike an added
    // path, which becomes one marked as missing.
    EXPECT_EQ(empty, Json::array());
}

} // namespace
