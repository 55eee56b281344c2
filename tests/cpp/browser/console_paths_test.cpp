// paths_resolve and repo_root_of through the real program: which printed texts name files from a
// session folder below a repository's top, from the top, from home and absolutely.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// One repository is laid out with files at its top and in its web folder, and a notes file goes
// into the sandbox's home. All candidates then travel in a single call, and the answers are
// matched to them by position, so a candidate that names nothing must still yield a null in its
// place. The later calls reuse the same driver for an empty list, a session folder that does not
// exist, malformed arguments and the lookup of a repository's top.
TEST(ConsolePaths, CandidatesResolveAgainstTheFolderTheTopAndHome) {
    GitSandbox git;
    fs::path repo =
        git.script("repo", "git init -q\nmkdir -p web/src lib tools\n"
                           "touch web/app.ts web/src/x.ts lib/util.ts both.md web/both.md tools/t.sh");
    fs::path web = repo / "web";
    fs::path home = git / "home";
    write_text(home / "notes.md", "notes");
    // One byte past the longest candidate that is looked at.
    std::string long_name(601, 'a');
    // 600 bytes with its "./": the longest candidate that is looked at.
    std::string segment(100, 'b');
    // Five folder names of 100 bytes with their slashes make 505 bytes, and the last name adds 93,
    // so this is 598 and the leading dot and slash bring it to 600. It is split into folders
    // because file systems commonly cap a single name at 255 bytes.
    std::string deep =
        segment + "/" + segment + "/" + segment + "/" + segment + "/" + segment + "/" + std::string(93, 'c');
    std::string longest = "./" + deep;
    write_text(web / deep, "");

    struct Row {
        std::string candidate;
        Json expected;
    };
    // both.md lies in web and at the top, and the session folder wins. A parent step stays in the
    // answer as written, folders count as no file, and a line suffix is not stripped. The explicit
    // length 9 keeps the NUL and what follows it in the last candidate.
    const std::vector<Row> rows = {
        {"app.ts", (web / "app.ts").string()},
        {"./app.ts", (web / "app.ts").string()},
        {"", nullptr},
        {"app.ts:12", nullptr},
        {"lib/util.ts", (repo / "lib" / "util.ts").string()},
        {"~/notes.md", (home / "notes.md").string()},
        {long_name, nullptr},
        {"  ./././src/x.ts\t", (web / "src" / "x.ts").string()},
        {"../lib/util.ts", (web / ".." / "lib" / "util.ts").string()},
        {"both.md", (web / "both.md").string()},
        {(repo / "tools" / "t.sh").string(), (repo / "tools" / "t.sh").string()},
        {"src", nullptr},
        {"/c/notes", nullptr},
        {longest, (web / deep).string()},
        {"~", nullptr},
        {std::string("app.ts\0/x", 9), nullptr},
    };
    Json candidates = Json::array();
    for (const Row& row : rows)
        candidates.push_back(row.candidate);

    DriverProcess driver(git.env());
    Json answer = driver.ok("paths_resolve", {{"cwd", web.string()}, {"candidates", candidates}});
    // Stops here on a length mismatch, because the loop below indexes the answer by row.
    ASSERT_EQ(answer.size(), rows.size()) << answer.dump();
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(answer[i], rows[i].expected)
            << "candidate " << i << ": " << rows[i].candidate.substr(0, 40);

    EXPECT_EQ(driver.ok("paths_resolve", {{"cwd", web.string()}, {"candidates", Json::array()}}),
              Json::array());
    // Without an existing session folder a relative text resolves to nothing, while an absolute
    // one still does.
    Json outside = driver.ok("paths_resolve", {{"cwd", (git / "nowhere").string()},
                                               {"candidates", {"app.ts", (web / "app.ts").string()}}});
    EXPECT_EQ(outside, Json::array({nullptr, (web / "app.ts").string()}));
    // A candidate that is not a string fails the whole call instead of becoming a null.
    EXPECT_NE(driver.error("paths_resolve", {{"cwd", web.string()}, {"candidates", {1}}}), "");
    // A NUL would cut the folder short on its way to the system.
    EXPECT_NE(driver
                  .error("paths_resolve",
                         {{"cwd", web.string() + std::string("\0/x", 3)}, {"candidates", {"app.ts"}}})
                  .find("NUL character"),
              std::string::npos);

    EXPECT_EQ(driver.ok("repo_root_of", {{"cwd", web.string()}}), repo.string());
    // An existing folder outside a repository and a missing folder both give null, not an error.
    fs::create_directories(git / "plain");
    EXPECT_EQ(driver.ok("repo_root_of", {{"cwd", (git / "plain").string()}}), nullptr);
    EXPECT_EQ(driver.ok("repo_root_of", {{"cwd", (git / "missing").string()}}), nullptr);
}

} // namespace
