// Tree snapshots of a repository through a private index, and files written back from them.
#include "snapshot_fixture.hpp"
#include "support/temp.hpp"
#include "turns/snapshots.hpp"

namespace fs = std::filesystem;

namespace {

class TreeSnapshots : public SnapshotFixture {
protected:
    // One file for each state a snapshot has to tell apart: edited, staged, deleted, untracked,
    // ignored, in a subfolder, and inside a worktree folder, which must stay out.
    fs::path repo = git.script("repo", R"SH(
git init -q
printf 'base\n' > tracked.txt; printf 'keep\n' > staged.txt; printf 'x\n' > gone.txt
printf 'ignored.log\n' > .gitignore
git add -A && git commit -qm base
printf 'staged now\n' > staged.txt && git add staged.txt
printf 'changed\n' > tracked.txt
rm gone.txt
printf 'new\n' > untracked.txt
printf 'noise\n' > ignored.log
mkdir -p .claude/worktrees/try sub && printf 'w\n' > .claude/worktrees/try/f.txt && printf 's\n' > sub/s.txt
)SH");

    // With -r the listing goes into folders and names only files, so "sub" appears as "sub/s.txt".
    std::string tree_files(const std::string& tree) {
        return git.output(repo, "git ls-tree -r --name-only " + tree);
    }
};

TEST_F(TreeSnapshots, HoldTheWorkingTreeAndLeaveTheRepositoryAlone) {
    // Status runs before the index is read because git may refresh and rewrite the index while
    // computing it; the other order could record bytes that this command then changes.
    std::string status = git.output(repo, "git status --porcelain");
    std::string index = read_text(repo / ".git" / "index");
    std::string head = git.output(repo, "git rev-parse HEAD");

    std::string tree = write_tree_snapshot(repo).value();
    EXPECT_EQ(tree_files(tree), ".gitignore\nstaged.txt\nsub/s.txt\ntracked.txt\nuntracked.txt");
    // The edit to tracked.txt was not staged, so this content can only come from the working tree.
    EXPECT_EQ(git.output(repo, "git show " + tree + ":tracked.txt"), "changed");
    // A tree's id follows from its content, so an unchanged folder gives the same id again. That
    // makes comparing ids enough to see whether something changed.
    EXPECT_EQ(write_tree_snapshot(repo).value(), tree);

    EXPECT_EQ(git.output(repo, "git status --porcelain"), status);
    EXPECT_EQ(read_text(repo / ".git" / "index"), index);
    EXPECT_EQ(git.output(repo, "git rev-parse HEAD"), head);
}

// A file rewritten with the same size in the second its index was written: only the index's own
// time tells git to read it again rather than trust its size and time.
TEST_F(TreeSnapshots, SeeAFileChangedInTheSecondOfItsIndex) {
    // Both texts are four bytes with the same modification time, and git is told to ignore the
    // change time. A private index stamped with the current time would look newer than a.txt, git
    // would trust the old entry, and the tree would hold "one".
    fs::path racy = git.script("racy", R"SH(
git init -q && git config core.trustctime false
printf 'one\n' > a.txt && touch -d @1700000000 a.txt
git add a.txt && git commit -qm base && touch -d @1700000000 .git/index
printf 'two\n' > a.txt && touch -d @1700000000 a.txt
)SH");
    std::string tree = write_tree_snapshot(racy).value();
    EXPECT_EQ(git.output(racy, "git show " + tree + ":a.txt"), "two");
}

TEST_F(TreeSnapshots, FreshRepositoryAndPlainFolder) {
    fs::path fresh = git.script("fresh", "git init -q && printf 'a\\n' > a.txt");
    // The case depends on there being no index to start from, so the setup is checked first. The
    // snapshot must cope with that and, as checked below, not leave an index behind.
    ASSERT_FALSE(fs::exists(fresh / ".git" / "index"));
    std::string tree = write_tree_snapshot(fresh).value();
    EXPECT_EQ(git.output(fresh, "git ls-tree -r --name-only " + tree), "a.txt");
    EXPECT_FALSE(fs::exists(fresh / ".git" / "index"));

    fs::path plain = git.script("plain", "printf 'a\\n' > a.txt");
    auto refused = write_tree_snapshot(plain);
    ASSERT_FALSE(refused.has_value());
    // Git's own words reach the caller, so the message tells why the folder was refused.
    EXPECT_NE(refused.error().find("not a git repository"), std::string::npos) << refused.error();
}

TEST_F(TreeSnapshots, RestoreWritesBackAndDeletesOnlyFilesAndLinksBelowTheRepository) {
    std::string tree = write_tree_snapshot(repo).value();
    std::string index = read_text(repo / ".git" / "index");
    fs::path outside = git.script("outside", "printf 'mine\\n' > victim.txt");
    write_text(repo / "tracked.txt", "edited again\n");
    fs::remove(repo / "untracked.txt");
    write_text(repo / "added.txt", "added\n");
    write_text(repo / "newdir" / "inner.txt", "inner\n");
    fs::create_symlink(outside / "victim.txt", repo / "link");
    // A path through this link looks as if it were below the repository but ends in another
    // folder.
    fs::create_directory_symlink(outside, repo / "esc");

    // Paths in the tree are written back; a file or link missing from it is deleted. "newdir" is a
    // folder and stays, "missing.txt" has nothing to delete, and "esc/victim.txt" is left alone.
    // None of these turns the call into a failure.
    ASSERT_TRUE(restore_tree_snapshot(repo, tree,
                                      {"tracked.txt", "untracked.txt", "added.txt", "newdir", "missing.txt",
                                       "link", "esc/victim.txt"})
                    .has_value());
    EXPECT_EQ(read_text(repo / "tracked.txt"), "changed\n");
    EXPECT_EQ(read_text(repo / "untracked.txt"), "new\n");
    EXPECT_FALSE(fs::exists(repo / "added.txt"));
    EXPECT_TRUE(fs::exists(repo / "newdir" / "inner.txt"));
    // `exists` follows links: had the target been deleted and the link left, it would report false
    // too.
    EXPECT_FALSE(fs::is_symlink(repo / "link")) << "the link itself goes, never what it points to";
    EXPECT_EQ(read_text(outside / "victim.txt"), "mine\n");
    EXPECT_EQ(read_text(repo / ".git" / "index"), index);

    EXPECT_TRUE(restore_tree_snapshot(repo, tree, {}).has_value());
}

TEST_F(TreeSnapshots, RestoreRefusesUnknownTreesAndOptions) {
    write_text(repo / "tracked.txt", "mine\n");
    // A well-formed id that names no object here. The file was edited first, so the check at the
    // end shows whether a failed restore wrote something.
    auto unknown = restore_tree_snapshot(repo, std::string(40, '1'), {"tracked.txt"});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_NE(unknown.error().find("1111111111"), std::string::npos) << unknown.error();

    fs::path written = git / "written";
    // `git read-tree` has an option of this name that writes a file. The exact message and the
    // absent file show that the text was refused as a revision and not taken as an option.
    auto option = restore_tree_snapshot(repo, "--index-output=" + written.string(), {"tracked.txt"});
    EXPECT_EQ(option.error(), "invalid revision \"--index-output=" + written.string() +
                                  "\": a revision may not begin with \"-\"");
    EXPECT_FALSE(fs::exists(written));
    EXPECT_EQ(read_text(repo / "tracked.txt"), "mine\n");
}

TEST_F(TreeSnapshots, ObjectIdsOfFilesAndTreeEntries) {
    std::string tree = write_tree_snapshot(repo).value();
    fs::create_symlink("tracked.txt", repo / "link");
    EXPECT_EQ(git_hash_object(repo, "tracked.txt"), git.output(repo, "git hash-object tracked.txt"));
    EXPECT_EQ(tree_entry_id(repo, tree, "tracked.txt"),
              git.output(repo, "git rev-parse " + tree + ":tracked.txt"));
    // A folder in the tree has an id of its own, whereas hashing from disk below gives nothing for
    // the same path.
    EXPECT_EQ(tree_entry_id(repo, tree, "sub"), git.output(repo, "git rev-parse " + tree + ":sub"));
    // The link points to a regular file and still gives no id, so links are not followed; folders
    // and absent files give none either.
    for (const char* none : {"link", "sub", "missing.txt", "gone.txt"})
        EXPECT_EQ(git_hash_object(repo, none), std::nullopt) << none;
    EXPECT_EQ(tree_entry_id(repo, tree, "added.txt"), std::nullopt);
    // The leading dash alone makes the difference: the same tree and path gave an id above.
    EXPECT_EQ(tree_entry_id(repo, "-" + tree, "tracked.txt"), std::nullopt);
}

} // namespace
