// Merge conflicts through the real program: reading a conflict as blocks, writing the chosen lines
// in the file's own line ending, taking a side, and the refusals of paths and settled files.
#include "git/conflicts.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// `main` and `side` both change the files from `base`; the merge leaves them in conflict.
class Conflicts : public ::testing::Test {
protected:
    // Adds the repository to the arguments and returns the whole answer, so a test can check "ok",
    // "result" or "error" alike.
    Json call(const std::string& name, Json args) {
        args["repo"] = repo.string();
        return driver.call(name, args);
    }

    // Looks only at the direct children of `tmp`, which is the driver's TMPDIR, so a folder that a
    // read or a resolve forgot to remove shows up here.
    bool merge_folders_left() const {
        for (const auto& entry : fs::directory_iterator(tmp))
            if (entry.path().filename().string().starts_with("tb-merge-"))
                return true;
        return false;
    }

    // The order of these members matters: `git` runs the scripts that make `tmp` and `repo`, and
    // the driver's environment is built from `git` and `tmp`.
    GitSandbox git;
    fs::path tmp = git.script("tmp", "");
    // The raw string needs the `sh` delimiter because the script itself holds `)"`, which would
    // end a plain one. main is checked out at the merge, so main is "ours" and side is "theirs".
    // The merge stops on conflicts with a non-zero code, and `|| true` keeps `set -e` from failing
    // the script there.
    fs::path repo = git.script("repo", R"sh(
git init -q
printf 'b\n' > "$(printf '\377.txt')"
printf 'a\r\nb\r\nc\r\n' > crlf.txt
printf '1\n2\n3\n' > gone-here.txt && printf '1\n2\n3\n' > gone-there.txt
printf 'x\0y' > bin.dat && echo same > settled.txt && echo x > noeol.txt
git add . && git commit -qm base
git checkout -qb side
printf 'side\n' > "$(printf '\377.txt')"
printf 'a\r\nB-side\r\nc\r\n' > crlf.txt
git rm -q gone-there.txt && echo changed >> gone-here.txt
echo y > noeol.txt && printf 'x\0side' > bin.dat && printf 'first\nshared\n' > both.txt && git add . && git commit -qm side
git checkout -q main
printf 'main\n' > "$(printf '\377.txt')"
printf 'a\r\nB-main\r\nc\r\n' > crlf.txt
git rm -q gone-here.txt && echo changed >> gone-there.txt
printf z > noeol.txt && printf 'x\0main' > bin.dat && printf 'FIRST\nshared\n' > both.txt && git add . && git commit -qm main
git merge -q side || true
)sh");
    // TMPDIR is added for the driver alone; this process keeps its own, so merge folders of the
    // driver can be counted in `tmp`.
    DriverProcess driver{[this] {
        auto env = git.env();
        env.push_back("TMPDIR=" + tmp.string());
        return env;
    }()};
};

TEST_F(Conflicts, KindsOfConflict) {
    // The lines come without their CR LF, so "a\r\n" in the file is "a" in the block.
    Json text = call("conflict_read", {{"file", "crlf.txt"}})["result"];
    EXPECT_EQ(text, Json::parse(R"({"path":"crlf.txt","kind":"text","blocks":[
        {"type":"text","lines":["a"]},
        {"type":"conflict","ours":["B-main"],"base":["b"],"theirs":["B-side"]},
        {"type":"text","lines":["c"]}],"conflicts":1})"));

    // Both branches added this file, so there is no common version and `base` is an empty list.
    // The equal second line still becomes a text block of its own.
    Json added = call("conflict_read", {{"file", "both.txt"}})["result"];
    EXPECT_EQ(added["blocks"][0],
              Json::parse(R"({"type":"conflict","ours":["FIRST"],"base":[],"theirs":["first"]})"));
    EXPECT_EQ(added["blocks"][1], Json::parse(R"({"type":"text","lines":["shared"]})"));

    // main removed gone-here.txt while side changed it, hence "by-us"; gone-there.txt is the
    // mirror case.
    EXPECT_EQ(call("conflict_read", {{"file", "gone-here.txt"}})["result"]["kind"], "deleted-by-us");
    EXPECT_EQ(call("conflict_read", {{"file", "gone-there.txt"}})["result"]["kind"], "deleted-by-them");
    EXPECT_EQ(call("conflict_read", {{"file", "bin.dat"}})["result"]["kind"], "binary");
    EXPECT_EQ(call("conflict_read", {{"file", "settled.txt"}})["error"],
              "this file is not in conflict any more - refresh");
    EXPECT_FALSE(merge_folders_left());

    // The merge folder is made in TMPDIR: a TMPDIR inside a file fails the read.
    ::setenv("TMPDIR", (repo / "crlf.txt").c_str(), 1);
    // Called directly, since setenv changes this process and not the driver that is already
    // running.
    EXPECT_FALSE(conflict_read(repo, "crlf.txt").has_value());
    ::unsetenv("TMPDIR");
}

TEST_F(Conflicts, ResolvingWritesTheFilesOwnLineEnding) {
    // The lines are sent without endings; the CR LF expected below has to come from the file
    // itself.
    ASSERT_EQ(call("conflict_resolve", {{"file", "crlf.txt"}, {"lines", {"a", "B-both", "c"}}})["ok"], true);
    EXPECT_EQ(read_text(repo / "crlf.txt"), "a\r\nB-both\r\nc\r\n");
    // "M" in the first column and a blank in the second mean that the result is staged and the
    // work tree matches it.
    EXPECT_EQ(git.output(repo, "git status --porcelain -- crlf.txt"), "M  crlf.txt");
    EXPECT_FALSE(merge_folders_left());

    // Our side ends without a line ending, so the result does too.
    ASSERT_EQ(call("conflict_resolve", {{"file", "noeol.txt"}, {"lines", {"w"}}})["ok"], true);
    EXPECT_EQ(read_text(repo / "noeol.txt"), "w");
    // An empty list of lines is a valid result: it leaves an empty file, not a deleted one.
    ASSERT_EQ(call("conflict_resolve", {{"file", "both.txt"}, {"lines", Json::array()}})["ok"], true);
    EXPECT_EQ(read_text(repo / "both.txt"), "");
    EXPECT_EQ(call("conflict_read", {{"file", "crlf.txt"}})["error"],
              "this file is not in conflict any more - refresh");
}

TEST_F(Conflicts, TakingASide) {
    // Side names are matched with their case. The refusal leaves the conflict open, so the next
    // call can still settle it.
    EXPECT_EQ(call("conflict_take", {{"file", "crlf.txt"}, {"side", "Ours"}})["error"], "unknown side Ours");
    ASSERT_EQ(call("conflict_take", {{"file", "crlf.txt"}, {"side", "theirs"}})["ok"], true);
    EXPECT_EQ(read_text(repo / "crlf.txt"), "a\r\nB-side\r\nc\r\n");

    // side deleted this file, so taking "theirs" removes it from the work tree and from the index,
    // though main had changed it.
    ASSERT_EQ(call("conflict_take", {{"file", "gone-there.txt"}, {"side", "theirs"}})["ok"], true);
    EXPECT_FALSE(fs::exists(repo / "gone-there.txt"));
    EXPECT_EQ(git.output(repo, "git ls-files -- gone-there.txt"), "");
    auto lines = git.log_lines();
    // Cutting at "INFO" drops what stands before the level, so only the level, the area and the
    // message are compared.
    EXPECT_EQ(lines.back().substr(lines.back().find("INFO")),
              "INFO  git   conflict settled (theirs) in " + repo.string());

    // A stale page naming a file that is no longer in conflict changes nothing.
    for (const char* side : {"ours", "theirs"}) {
        EXPECT_EQ(call("conflict_take", {{"file", "settled.txt"}, {"side", side}})["error"],
                  "this file is not in conflict any more - refresh");
    }
    EXPECT_EQ(call("conflict_resolve", {{"file", "settled.txt"}, {"lines", {"x"}}})["error"],
              "this file is not in conflict any more - refresh");
    // Both the content and the index entry must survive the refused calls: taking a side that has
    // no version of a file can mean deleting it, as with gone-there.txt above.
    EXPECT_EQ(read_text(repo / "settled.txt"), "same\n");
    EXPECT_EQ(git.output(repo, "git ls-files -- settled.txt"), "settled.txt");
}

TEST_F(Conflicts, PathsOutsideTheRepositoryAreRefused) {
    fs::create_directories(git / "outside");
    // "link/x" has no ".." and looks inside by its text alone; only following the link shows that
    // it leads to `outside`.
    fs::create_symlink(git / "outside", repo / "link");
    // "./crlf.txt" does lie in the repository, yet it is refused like the rest. "../x" and
    // "a/../../x" would both end at `x` beside the repository, which is looked for after the loop.
    for (std::string file : {"../x", "", "/etc/passwd", "./crlf.txt", "a/../../x", "link/x"}) {
        EXPECT_EQ(call("conflict_resolve", {{"file", file}, {"lines", {"x"}}})["error"],
                  "that path is not inside the folder")
            << file;
        EXPECT_EQ(call("conflict_take", {{"file", file}, {"side", "ours"}})["error"],
                  "that path is not inside the folder")
            << file;
    }
    EXPECT_FALSE(fs::exists(git / "x"));
    EXPECT_TRUE(fs::is_empty(git / "outside"));
}

// The page names the file as work_status wrote it; git and the file system get its own bytes.
TEST_F(Conflicts, ANameThatIsNotUtf8IsReadAndResolved) {
    std::string name;
    Json status = call("work_status", Json::object());
    // The name is found by its first byte, not by an assumed spelling. The cast matters where char
    // is signed, because a byte such as 0x80 would then compare as negative.
    for (const Json& file : status["result"]["files"])
        if (file["conflict"] == true &&
            static_cast<unsigned char>(file["path"].get<std::string>()[0]) >= 0x80)
            name = file["path"];
    ASSERT_FALSE(name.empty()) << status.dump();
    Json view = call("conflict_read", {{"file", name}})["result"];
    EXPECT_EQ(view["path"], name);
    EXPECT_EQ(view["blocks"],
              Json::parse(R"([{"type":"conflict","ours":["main"],"base":["b"],"theirs":["side"]}])"));
    ASSERT_EQ(call("conflict_resolve", {{"file", name}, {"lines", {"both"}}})["ok"], true);
    // Reads the file by its raw byte, which proves that the write went to the original name and
    // not to a new file named after the text form.
    EXPECT_EQ(read_text(repo / "\377.txt"), "both\n");
    EXPECT_EQ(call("conflict_read", {{"file", name}})["error"],
              "this file is not in conflict any more - refresh");
}

// Markers are 24 characters long here, so the line with seven "<" stays ordinary text between two
// conflicts. The second conflict has no base part and nothing on their side. The last one is never
// closed and gives no block, which leaves three blocks in all.
TEST(MergeOutput, BlocksFromMarkers) {
    std::string open(24, '<'), bar(24, '|'), sep(24, '='), close(24, '>');
    std::string text = open + " ours\nO\n" + bar + " base\nB\n" + sep + "\nT\n" + close + " theirs\n" +
                       "<<<<<<< not a marker\n" + open + "\nO2\n" + sep + "\n" + close + "\n" + open +
                       "\nlost\n";
    auto blocks = merge_output_parse(text);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(blocks[0].conflict);
    EXPECT_EQ(blocks[0].ours, std::vector<std::string>{"O"});
    EXPECT_EQ(blocks[0].base, std::vector<std::string>{"B"});
    EXPECT_EQ(blocks[0].theirs, std::vector<std::string>{"T"});
    EXPECT_EQ(blocks[1].lines, std::vector<std::string>{"<<<<<<< not a marker"});
    EXPECT_TRUE(blocks[2].conflict);
    EXPECT_TRUE(blocks[2].theirs.empty());
    // Text without markers is a single block, even when its last line has no line ending.
    EXPECT_EQ(merge_output_parse("one\ntwo").size(), 1u);
}

} // namespace
