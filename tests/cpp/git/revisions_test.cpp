// Diffs and changed-file lists between two revisions, of a repository and of a separate store.
#include "git/changed_files.hpp"
#include "git/diff.hpp"
#include "git_sandbox.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Compares two tagged commits of a scripted repository, and two commits kept in a store outside
// their folder, through the diff and changed-file calls. Rows and entries are flattened into one
// string, so a single comparison covers content, order and count together. The first three tests
// pass an empty environment and let git find the repository from the folder. The last one reaches
// its store through GIT_DIR and GIT_WORK_TREE.
std::string rows_text(const DiffFile& file) {
    std::string out;
    for (const DiffRow& row : file.rows) {
        auto side = [](const std::optional<DiffLine>& line) {
            return line ? std::to_string(line->no) + ":" + line->text : std::string("-");
        };
        out += (out.empty() ? "" : "|") + row.kind + " " + side(row.left) + " " + side(row.right);
    }
    return out;
}

// Joins entries in the order they were returned. The old path is added when it is set, so a rename
// reads "R renamed.txt <- plain.txt" and a plain change "M a.txt".
std::string entries_text(const std::vector<ChangedFile>& files) {
    std::string out;
    for (const auto& file : files)
        out += (out.empty() ? "" : "|") + file.status + " " + file.path +
               (file.old_path ? " <- " + *file.old_path : "");
    return out;
}

class Revisions : public ::testing::Test {
protected:
    GitSandbox git;
    // Both [a].txt and a.txt change, so a path wrongly read as a pattern shows up in the rows.
    // moved.txt gains a seventh line and is a rename by similarity, while plain.txt moves
    // unchanged. The last name holds non-ASCII bytes and a tab, which git quotes in its ordinary
    // output.
    fs::path repo = git.script("repo", R"SH(
git init -q
printf 'one\n' > '[a].txt'; printf 'other\n' > a.txt; printf 'x\n' > i.txt
printf '1\n2\n3\n4\n5\n6\n' > moved.txt; printf 'same\n' > plain.txt
git add . && git commit -qm first && git tag first
printf 'two\n' > '[a].txt'; printf 'other2\n' > a.txt; printf 'y\n' > i.txt
git mv moved.txt 'moved here.txt' && printf '1\n2\n3\n4\n5\n6\n7\n' > 'moved here.txt'
git mv plain.txt renamed.txt
mkdir -p 'deep/é' && printf 't\n' > "$(printf 'deep/\303\251/tab\there.txt')"
git add -A && git commit -qm second && git tag second
)SH");
};

TEST_F(Revisions, FileDiffTakesPathsLiterally) {
    DiffFile file =
        revision_file_diff(repo, {}, "first", "second", "[a].txt", "[a].txt", false, "before").value();
    // As a pattern, [a].txt also fits a.txt, whose lines are "other" and "other2". One row with
    // "one" and "two" shows the name was taken as it stands.
    EXPECT_EQ(rows_text(file), "change 1:one 1:two");
    EXPECT_EQ(file.base, "before");

    DiffFile renamed =
        revision_file_diff(repo, {}, "first", "second", "plain.txt", "renamed.txt", false, "").value();
    EXPECT_TRUE(renamed.rows.empty());
    // An exact rename has no changed lines, so the note is what tells it from a diff that found
    // nothing.
    EXPECT_EQ(renamed.note, "renamed - content unchanged");
}

TEST_F(Revisions, RevisionsNeverReachGitOptions) {
    // git diff would create this file if it took the revision as its --output option, so its
    // absence is checked after the loop.
    fs::path written = git / "written.txt";
    for (std::string bad : {"--output=" + written.string(), std::string("-p")}) {
        auto refused = revision_file_diff(repo, {}, bad, "second", "a.txt", "a.txt", false, "");
        EXPECT_EQ(refused.error(), "invalid revision \"" + bad + "\": a revision may not begin with \"-\"");
        EXPECT_FALSE(revision_changed_files(repo, {}, "first", bad, false).has_value());
    }
    EXPECT_FALSE(fs::exists(written));
    auto unknown = revision_file_diff(repo, {}, "nope", "second", "a.txt", "a.txt", false, "");
    // This name passes the check for a leading dash and fails later. The test asks just that the
    // error names it, leaving the rest of the wording open.
    EXPECT_NE(unknown.error().find("nope"), std::string::npos) << unknown.error();
}

TEST_F(Revisions, ChangedFilesWithAndWithoutRenames) {
    // Equal revisions give an empty list, which is a success and not an error.
    EXPECT_EQ(entries_text(revision_changed_files(repo, {}, "first", "first", true).value()), "");
    EXPECT_EQ(entries_text(revision_changed_files(repo, {}, "first", "second", true).value()),
              "M [a].txt|M a.txt|A deep/\303\251/tab\there.txt|M i.txt|R moved here.txt <- moved.txt|"
              "R renamed.txt <- plain.txt");
    auto plain = revision_changed_files(repo, {}, "first", "second", false).value();
    // Without rename detection each rename splits into an A and a D, so six entries become eight.
    // They stay in byte order of the path: "moved here.txt" comes before "moved.txt" because a
    // space sorts before a dot.
    EXPECT_EQ(entries_text(plain), "M [a].txt|M a.txt|A deep/\303\251/tab\there.txt|M i.txt|"
                                   "A moved here.txt|D moved.txt|D plain.txt|A renamed.txt");
    auto paths = revision_changed_paths(repo, "first", "second").value();
    // Stops the test before paths[4] is read if the list is shorter than expected.
    ASSERT_EQ(paths.size(), plain.size());
    EXPECT_EQ(paths[4], (std::pair<std::string, std::string>{"A", "moved here.txt"}));
    EXPECT_EQ(changed_file_serialize({plain[1]}), R"([{"status":"M","path":"a.txt","old_path":null}])");
}

TEST_F(Revisions, StoreOutsideTheFolderThroughEnvironment) {
    fs::path store = git / "store.git";
    // The store is created first and exported afterwards, so the later git commands write to it
    // and the folder itself gets no .git.
    fs::path folder =
        git.script("folder", "printf 'v1\\n' > f.txt\n"
                             "git --git-dir='" +
                                 store.string() +
                                 "' init -q\n"
                                 "export GIT_DIR='" +
                                 store.string() +
                                 "' GIT_WORK_TREE=\"$PWD\"\n"
                                 "git add -A && git commit -qm one && git tag one\n"
                                 "printf 'v2\\n' > f.txt && git add -A && git commit -qm two\n");
    GitEnv env = {{"GIT_DIR", store.string()}, {"GIT_WORK_TREE", folder.string()}};
    DiffFile file =
        revision_file_diff(folder, env, "one", "HEAD", "f.txt", "f.txt", false, "snapshot").value();
    EXPECT_EQ(rows_text(file), "change 1:v1 1:v2");
    EXPECT_EQ(entries_text(revision_changed_files(folder, env, "one", "HEAD", false).value()), "M f.txt");
    // Without the two variables git finds no repository from this folder, so the same request
    // fails.
    EXPECT_FALSE(revision_changed_files(folder, {}, "one", "HEAD", false).has_value());
}

} // namespace
