// list_dirs and folder_status through the real program.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// `git` must be declared before `driver`, whose environment is taken from it.
class Folders : public ::testing::Test {
protected:
    GitSandbox git;
    DriverProcess driver{git.env()};
};

TEST_F(Folders, ListsRepositoriesFirstThenByLowerCaseName) {
    fs::path work = git.script("W", R"(
mkdir Zeta alpha Beta build src .github node_modules venv target __pycache__ dist Émile
git -C Beta init -q
touch file.txt && ln -s alpha link
)");
    Json listed = driver.ok("list_dirs", {{"path", work.string()}});
    std::vector<std::string> names;
    for (const Json& entry : listed)
        names.push_back(entry["name"].get<std::string>() + (entry["git"].get<bool>() ? "*" : ""));
    // The "*" marks a repository, and Beta leads for that reason alone. Byte order would put Zeta
    // before alpha; lower-casing puts it after src. Émile comes last because its first byte lies
    // above ASCII. The file, the link, .github and folders such as node_modules are left out,
    // while build stays.
    EXPECT_EQ(names, (std::vector<std::string>{"Beta*", "alpha", "build", "src", "Zeta", "Émile"}));
    // A missing folder or a plain file is a successful, empty answer, not an error.
    EXPECT_EQ(driver.ok("list_dirs", {{"path", (work / "missing").string()}}), Json::array());
    EXPECT_EQ(driver.ok("list_dirs", {{"path", (work / "file.txt").string()}}), Json::array());
}

TEST_F(Folders, StatusTellsFolderWorkTreeAndTrust) {
    fs::path work = git.script("W", "mkdir -p app/src && git -C app init -q && touch app/src/file.txt");
    std::string w = work.string();
    fs::path claude_json = git / "home" / ".claude.json";
    auto status = [&](const std::string& path) { return driver.ok("folder_status", {{"path", path}}); };

    EXPECT_EQ(status(w + "/app/src").dump(), R"({"is_dir":true,"git":true,"trusted":false})");
    // The .git folder itself is no work tree, although it lies within the repository's folder.
    EXPECT_EQ(status(w + "/app/.git")["git"], false);
    EXPECT_EQ(status(w + "/app/src/file.txt")["is_dir"], false);

    // Trust given to app covers app/src, with or without a closing slash. "/ap" is only a prefix
    // of the text, not a parent folder, and the string "yes" does not count as true.
    struct Case {
        std::string key;
        Json entry;
        bool trusted;
    } cases[] = {
        {w + "/app", {{"hasTrustDialogAccepted", true}}, true},
        {w + "/app/", {{"hasTrustDialogAccepted", true}}, true},
        {w + "/ap", {{"hasTrustDialogAccepted", true}}, false},
        {w + "/APP", {{"hasTrustDialogAccepted", true}}, false},
        {w + "/app", {{"hasTrustDialogAccepted", false}}, false},
        {w + "/app", {{"hasTrustDialogAccepted", "yes"}}, false},
    };
    for (const Case& c : cases) {
        // The same driver keeps running while the file changes, so each status call has to see the
        // new content.
        write_text(claude_json, Json{{"projects", {{c.key, c.entry}}}}.dump());
        EXPECT_EQ(status(w + "/app/src")["trusted"], c.trusted) << c.key << " " << c.entry.dump();
        EXPECT_EQ(status(w + "/app/src/file.txt")["trusted"], c.trusted) << c.key;
    }
    // Unreadable JSON means not trusted, and the call still succeeds.
    write_text(claude_json, "{not json");
    EXPECT_EQ(status(w + "/app/src")["trusted"], false);
}

} // namespace
