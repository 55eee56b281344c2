// The history viewer through the real program: the log with its filters, pages and the lookup by
// hash, branches with their upstream state, commit details, files and diffs, and blame of one line.
#include "git/blame.hpp"
#include "git/history_log.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Rows keep their order, so callers can compare against a literal list. The value must be a
// string: get throws on null, which fails the test instead of comparing a made-up value.
std::vector<std::string> field_of(const Json& rows, const std::string& key) {
    std::vector<std::string> out;
    for (const Json& row : rows)
        out.push_back(row[key].get<std::string>());
    return out;
}

class History : public ::testing::Test {
protected:
    // Returns the whole reply rather than its "result", since some tests look at "ok" or "error"
    // of a refused query.
    Json log(const fs::path& repo, Json query) {
        return driver.call("gv_log", {{"path", repo.string()}, {"query", std::move(query)}});
    }

    // The driver's initialiser reads git.env(), so the sandbox has to be declared first.
    // Destruction runs the other way round, so the driver goes before the sandbox it runs in.
    GitSandbox git;
    DriverProcess driver{git.env()};
};

// 2,100 commits on main, made by fast-import; the messages are "c1" ... "c2100". fast-import grows and
// trims its heap at every commit: with a pad of free heap it takes 0.7 s instead of 30 to 60 on a
// loaded machine.
TEST_F(History, PagesLimitsAndTheLookupByHash) {
    // Commit i gets the time 1600000000 + i, so date order and numbering agree: c2100 is the
    // newest, c1 the oldest.
    fs::path repo = git.script("long", R"(
git init -q
awk 'BEGIN { for (i = 1; i <= 2100; i++) printf "commit refs/heads/main\ncommitter T <t@example.invalid> %d +0000\ndata <<EOF\nc%d\nEOF\nM 644 inline f\ndata <<EOF\n%d\nEOF\n", 1600000000 + i, i, i }' | MALLOC_TOP_PAD_=67108864 git fast-import --quiet
)");
    // No limit in the query means 300 rows.
    EXPECT_EQ(log(repo, Json::object())["result"].size(), 300u);
    // A limit of 5000 is cut to 2000. The history has 2,100 commits so that the cap can be told
    // from the plain end of the log.
    EXPECT_EQ(log(repo, {{"limit", 5000}})["result"].size(), 2000u);

    // Skipping 300 passes over c2100 to c1801, so the page has to open with c1800.
    Json second = log(repo, {{"skip", 300}, {"limit", 300}})["result"];
    ASSERT_EQ(second.size(), 300u);
    EXPECT_EQ(second[0]["subject"], "c1800");

    // With --reverse the oldest commit comes first, so the fifth line is c5. Nine characters of
    // its hash are kept as the search text.
    std::string old_short = git.output(repo, "git rev-list --reverse HEAD | sed -n 5p | cut -c1-9");
    // The spaces around the hash must be trimmed for this to match. The subjects hold no such
    // text, so a hit can come only from the hash, and c5 lies far beyond the first 10 rows.
    Json found = log(repo, {{"text", "  " + old_short + " "}, {"limit", 10}})["result"];
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["subject"], "c5");
    // With a skip there is no lookup.
    EXPECT_EQ(log(repo, {{"text", old_short}, {"skip", 1}})["result"].size(), 0u);
}

TEST_F(History, FiltersRowsAndRevisionsThatAreNotOptions) {
    fs::path origin = git.script("origin.git", "git init -q --bare");
    // The push happens after the second commit, so "root" and "fix(parser): braces" are on origin
    // while the topic commit and the merge stay local. --no-ff forces a real merge commit, as main
    // could otherwise just move forward to topic. The file name '[b]' would match the later file b
    // if it were read as a pattern.
    fs::path repo = git.script("repo", R"(
git init -q && git remote add origin ../origin.git
echo 1 > a && git add a && git commit -qm 'root'
git tag v1.0
echo 2 > '[b]' && git add . && GIT_AUTHOR_NAME=Ann git commit -qm 'fix(parser): braces'
git push -q -u origin main
git checkout -qb topic && echo 3 > b && git add b && git commit -qm 'topic work'
git checkout -q main && git merge -q --no-ff -m 'merge topic' topic
)");
    Json all = log(repo, Json::object())["result"];
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(field_of(all, "subject"),
              (std::vector<std::string>{"merge topic", "topic work", "fix(parser): braces", "root"}));
    // Index 0 is the merge, with main's old tip and topic as parents. The root at index 3 has
    // none.
    EXPECT_EQ(all[0]["parents"].size(), 2u);
    // The branch HEAD is on comes as one entry, joined by "|". A tag keeps its "tag: " prefix,
    // which tells it from a branch of the same name.
    EXPECT_EQ(all[0]["refs"], Json::parse(R"(["HEAD|main"])"));
    EXPECT_EQ(all[2]["refs"], Json::parse(R"(["origin/main"])"));
    EXPECT_EQ(all[3]["refs"], Json::parse(R"(["tag: v1.0"])"));
    EXPECT_EQ(all[3]["parents"].size(), 0u);
    // origin/main stands at index 2, so that commit counts as pushed and the merge made later does
    // not.
    EXPECT_EQ(all[0]["pushed"], false);
    EXPECT_EQ(all[2]["pushed"], true);

    // Text is trimmed, ignores case and takes "(" literally. The path "[b]" must not find "topic
    // work", which added b. The branch case starts from topic instead of HEAD, and a limit of 0
    // gives no rows rather than the default 300.
    struct Case {
        Json query;
        std::vector<std::string> subjects;
    } cases[] = {
        {{{"text", "  FIX(  "}}, {"fix(parser): braces"}},
        {{{"author", "Ann"}}, {"fix(parser): braces"}},
        {{{"path", "[b]"}}, {"fix(parser): braces"}},
        {{{"branch", "topic"}, {"limit", 1}}, {"topic work"}},
        {{{"since_days", 1}, {"limit", 0}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(field_of(log(repo, c.query)["result"], "subject"), c.subjects) << c.query.dump();

    fs::path written = git / "x";
    Json refused = log(repo, {{"branch", "--output=" + written.string()}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_FALSE(fs::exists(written));
    // A negative day count is stopped while the arguments are read, and the message names both the
    // field and the command.
    EXPECT_EQ(log(repo, {{"since_days", -1}})["error"],
              "invalid args `since_days` for command `gv_log`: invalid value: integer `-1`, expected u32");
    // An unknown branch is a failure, not an empty log.
    EXPECT_EQ(log(repo, {{"branch", "nope"}})["ok"], false);
}

TEST_F(History, BranchesWithAGoneUpstream) {
    git.script("origin.git", "git init -q --bare");
    // feature keeps its upstream setting after the branch is deleted on the remote, which is the
    // "gone" state. lonely never gets an upstream, and main has one commit more than origin/main.
    // set-head adds the symbolic origin/HEAD.
    fs::path repo = git.script("repo", R"(
git init -q && git remote add origin ../origin.git
echo 1 > a && git add a && git commit -qm root && git push -q -u origin main
git checkout -qb feature && git push -q -u origin feature && git push -q origin --delete feature
git checkout -qb lonely && git checkout -q main && echo 2 > a && git commit -qam ahead
git remote set-head origin main
)");
    Json branches = driver.ok("gv_branches", {{"path", repo.string()}});
    // Local branches come before remote ones, and the symbolic origin/HEAD gets no row.
    EXPECT_EQ(field_of(branches, "name"),
              (std::vector<std::string>{"feature", "lonely", "main", "origin/main"}));
    // A gone upstream is still named, but there is nothing left to count against, so ahead is 0.
    EXPECT_EQ(branches[0]["gone"], true);
    EXPECT_EQ(branches[0]["upstream"], "origin/feature");
    EXPECT_EQ(branches[0]["ahead"], 0);
    // Without an upstream the field is null, which sets lonely apart from feature.
    EXPECT_EQ(branches[1]["upstream"], nullptr);
    EXPECT_EQ(branches[2]["head"], true);
    EXPECT_EQ(branches[2]["ahead"], 1);
    EXPECT_EQ(branches[3]["remote"], true);
    EXPECT_EQ(branches[3]["head"], false);

    // HEAD~1 is the root commit, which all four branches contain. The list takes in the remote
    // branch too.
    Json detail = driver.ok("gv_detail", {{"path", repo.string()}, {"hash", "HEAD~1"}});
    EXPECT_EQ(detail["branches"], Json::parse(R"(["feature", "lonely", "main", "origin/main"])"));
    // Two commits by the same author give one name.
    EXPECT_EQ(driver.ok("gv_authors", {{"path", repo.string()}}), Json::parse(R"(["Test User"])"));
}

TEST_F(History, DetailsFilesAndDiffsAgainstTheFirstParent) {
    // Five of the six lines survive the rename, enough for git's default similarity of one half.
    // The last commit is made on a detached HEAD, so no branch contains it.
    fs::path repo = git.script("repo", R"(
git init -q
printf '1\n2\n3\n4\n5\n6\n' > a.txt && git add a.txt && git commit -qm root
git mv a.txt b.txt && printf '1\n2\nTHREE\n4\n5\n6\n' > b.txt && git add b.txt
git commit -qm 'Rename and edit' -m 'Second paragraph.' -m 'Third.'
git checkout -q --detach && echo x > c && git add c && git commit -qm 'on no branch'
)");
    // args is taken by value so that the repository path can be added to the literal each caller
    // passes.
    auto call = [&](const std::string& name, Json args) {
        args["path"] = repo.string();
        return driver.ok(name, args);
    };
    std::string root = git.output(repo, "git rev-list --max-parents=0 HEAD");
    // HEAD is the detached commit here, so its parent is the one that renamed the file.
    std::string renamed = git.output(repo, "git rev-parse HEAD~1");

    Json detail = call("gv_detail", {{"hash", renamed}});
    // The message is subject and body together, with one blank line between paragraphs and no
    // newline at the end.
    EXPECT_EQ(detail["message"], "Rename and edit\n\nSecond paragraph.\n\nThird.");
    EXPECT_EQ(detail["author"], "Test User");
    EXPECT_EQ(detail["branches"], Json::parse(R"(["main"])"));
    // A commit on no branch gives an empty array, not null.
    EXPECT_EQ(call("gv_detail", {{"hash", "HEAD"}})["branches"], Json::array());

    EXPECT_EQ(call("gv_files", {{"hash", root}}),
              Json::parse(R"([{"status":"A","path":"a.txt","old_path":null}])"));
    // The rename is one row with both names, not a deletion of a.txt beside an addition of b.txt.
    EXPECT_EQ(call("gv_files", {{"hash", renamed}}),
              Json::parse(R"([{"status":"R","path":"b.txt","old_path":"a.txt"}])"));

    // The root commit has no parent to compare with, so its six lines all show as additions.
    Json first = call("gv_diff", {{"hash", root}, {"file", "a.txt"}, {"ignoreWs", false}});
    EXPECT_EQ(first["base"], "");
    ASSERT_EQ(first["rows"].size(), 6u);
    for (const Json& row : first["rows"])
        EXPECT_EQ(row["kind"], "add");

    // The old name goes along with the new one, so that the parent's a.txt is compared with b.txt.
    // Without a match the whole file would count as added.
    Json moved =
        call("gv_diff", {{"hash", renamed}, {"file", "b.txt"}, {"oldFile", "a.txt"}, {"ignoreWs", false}});
    // The base is the first parent, cut to eight characters.
    EXPECT_EQ(moved["base"], root.substr(0, 8));
    EXPECT_EQ(moved["old_path"], "a.txt");
    EXPECT_EQ(moved["rows"][2]["kind"], "change");

    // One set of arguments serves the three commands, though the file and whitespace fields matter
    // to the diff alone. "--all" is a real git option, so it has to be refused before git sees it.
    for (const char* name : {"gv_detail", "gv_files", "gv_diff"}) {
        Json refused = driver.call(
            name, {{"path", repo.string()}, {"hash", "--all"}, {"file", "b.txt"}, {"ignoreWs", false}});
        EXPECT_EQ(refused["error"], "invalid revision \"--all\": a revision may not begin with \"-\"")
            << name;
    }
}

TEST_F(History, BlameOfOneLine) {
    fs::path repo = git.script("repo", R"(
git init -q
printf 'one\ntwo\n' > '-f[1].txt' && git add . && GIT_AUTHOR_DATE='1700000000 +0000' git commit -qm 'first lines'
printf 'one\nchanged\n' > '-f[1].txt'
)");
    // rev is Json rather than a string so that a test can send null.
    auto blame = [&](Json rev, uint32_t line) {
        return driver.call("blame_line",
                           {{"repo", repo.string()}, {"rev", rev}, {"file", "-f[1].txt"}, {"line", line}});
    };
    Json committed = blame(nullptr, 1)["result"];
    EXPECT_EQ(committed["summary"], "first lines");
    EXPECT_EQ(committed["author"], "Test User");
    // git gives seconds and the reply milliseconds: 1700000000 becomes 1700000000000.
    EXPECT_EQ(committed["time_ms"], 1700000000000ull);
    EXPECT_EQ(committed["short"], committed["hash"].get<std::string>().substr(0, 8));
    EXPECT_EQ(committed["uncommitted"], false);

    Json changed = blame("", 2)["result"];
    EXPECT_EQ(changed["uncommitted"], true);
    EXPECT_EQ(changed["short"], "00000000");
    // At HEAD the edit on disk does not count, so the same line belongs to the commit again.
    EXPECT_EQ(blame("HEAD", 2)["result"]["summary"], "first lines");

    EXPECT_EQ(blame("--output=x", 1)["error"],
              "invalid revision \"--output=x\": a revision may not begin with \"-\"");
    EXPECT_EQ(blame(nullptr, 9)["ok"], false);
}

TEST_F(History, ReadsRunNeitherTheFsmonitorNorATextconvDriver) {
    // Each configured command touches a file of its own here, so a file's presence shows that git
    // ran that command.
    fs::path markers = git / "markers";
    fs::create_directories(markers);
    // The two git config lines come last, so the add and commit commands before them cannot leave
    // a marker. The raw string is broken up to insert the marker paths. "; cat" makes the textconv
    // command print the file it is given, as git expects of one.
    fs::path repo = git.script("repo", R"(
git init -q
printf '*.txt diff=mark\n' > .gitattributes
printf 'one\n' > a.txt && git add . && git commit -qm base
printf 'two\n' > a.txt && git commit -qam second
printf 'three\n' > a.txt
git config core.fsmonitor "touch )" + (markers / "fsmonitor").string() +
                                           R"("
git config diff.mark.textconv "touch )" + (markers / "textconv").string() +
                                           R"(; cat"
)");
    std::string head = git.output(repo, "git rev-parse HEAD");
    Json path = repo.string();
    // Blame is asked for twice because the file on disk and a fixed revision are separate cases.
    driver.ok("blame_line", {{"repo", path}, {"rev", nullptr}, {"file", "a.txt"}, {"line", 1}});
    driver.ok("blame_line", {{"repo", path}, {"rev", "HEAD"}, {"file", "a.txt"}, {"line", 1}});
    // Path and text filters together: three texts of a.txt exist, but just the commit "second"
    // matches "sec".
    EXPECT_EQ(driver.ok("gv_log", {{"path", path}, {"query", {{"path", "a.txt"}, {"text", "sec"}}}}).size(),
              1u);
    driver.ok("gv_detail", {{"path", path}, {"hash", head}});
    driver.ok("gv_files", {{"path", path}, {"hash", head}});
    driver.ok("gv_diff", {{"path", path}, {"hash", head}, {"file", "a.txt"}, {"ignoreWs", false}});
    driver.ok("gv_branches", {{"path", path}});
    driver.ok("gv_authors", {{"path", path}});
    driver.ok("shelf_list", {{"repo", path}});
    // This has to come before the plain git commands below, which create both markers.
    EXPECT_FALSE(fs::exists(markers / "fsmonitor"));
    EXPECT_FALSE(fs::exists(markers / "textconv"));
    // Plain git commands do run both in this repository: the fixture would show a fault.
    ASSERT_EQ(run_shell("cd '" + repo.string() +
                        "' && git status >/dev/null 2>&1 && git blame -L1,1 -- a.txt >/dev/null 2>&1"),
              0);
    // git status asks the fsmonitor and git blame runs the textconv command, so each marker has
    // its own cause.
    EXPECT_TRUE(fs::exists(markers / "fsmonitor"));
    EXPECT_TRUE(fs::exists(markers / "textconv"));
}

// Seconds become milliseconds and a leading plus is accepted. A time that is no number gives 0
// instead of an error, a missing field keeps its default, and of two summary lines the later one
// wins.
TEST(BlamePorcelain, FieldsOfTheRecord) {
    struct Case {
        const char* output;
        uint64_t time_ms;
        const char* summary;
    } cases[] = {
        {"abc 1 1 1\nauthor A\nauthor-time +1700000000\nsummary S\n", 1700000000000ull, "S"},
        {"abc 1 1 1\nauthor-time abc\nsummary \n", 0, ""},
        {"abc 1 1 1\nsummary one\nsummary two\n", 0, "two"},
    };
    for (const Case& c : cases) {
        BlameInfo info = blame_porcelain_parse(c.output).value();
        EXPECT_EQ(info.time_ms, c.time_ms) << c.output;
        EXPECT_EQ(info.summary, c.summary) << c.output;
    }
    // No output at all is an error, not a record with default fields.
    EXPECT_EQ(blame_porcelain_parse("").error(), "git blame returned nothing for that line");
}

TEST(RefsParse, DecorationsBecomeNames) {
    // " -> " turns into "|", and the commas separate the entries.
    EXPECT_EQ(refs_parse("HEAD -> main, origin/main, tag: v1.0"),
              (std::vector<std::string>{"HEAD|main", "origin/main", "tag: v1.0"}));
    // Names are trimmed and blank pieces dropped, so " HEAD , , x" gives two names.
    EXPECT_EQ(refs_parse(" HEAD , , x"), (std::vector<std::string>{"HEAD", "x"}));
    EXPECT_TRUE(refs_parse("").empty());
}

} // namespace
