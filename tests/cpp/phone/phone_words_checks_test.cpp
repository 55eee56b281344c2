// The rules a phone's arguments pass before any body runs: paths below a repository, names,
// models, and the workspace checks of repositories and folders.
#include "git_sandbox.hpp"
#include "phone/words/phone_args.hpp"
#include "phone/words/workspace.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Checks the argument rules by calling them directly, without a socket or a running program. Text
// rules look at the form alone, readers turn a value of the wrong type into nothing, and the
// workspace checks compare a path with real folders and repositories in a sandbox. The repository
// search keeps its list for a while, so its test drives the clock by hand.
TEST(PhoneArgs, RelativePathsKeepToTheRepository) {
    struct Case {
        std::string path;
        bool ok;
    };
    // A backslash separates parts just as a slash does, and a part that is empty, "." or ".." is
    // refused, while "..a" is an ordinary name. Control characters are refused too, also the
    // two-byte one, and the length may reach 1000 but not 1001.
    const Case cases[] = {
        {"src/main.rs", true},
        {"src\\main.rs", true},
        {"a/.b", true},
        {"..a", true},
        {"", false},
        {"/etc", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a/../b", false},
        {"a\\..\\b", false},
        {"C:x", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"a\xc2\x85z", false},
        {std::string(1001, 'a'), false},
        {std::string(1000, 'a'), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(phone_relative_path_ok(c.path), c.ok) << c.path;
}

TEST(PhoneArgs, NamesSessionsAndModels) {
    EXPECT_TRUE(phone_session_ok("4f1c-9a"));
    EXPECT_FALSE(phone_session_ok("a_b"));
    EXPECT_FALSE(phone_session_ok("a/b"));
    // An empty model passes, so leaving the choice open is not an error at this check.
    for (const char* model : {"", "opus", "claude-sonnet-4-5", "sonnet[1m]"})
        EXPECT_TRUE(phone_model_ok(model)) << model;
    for (const char* model : {"a b", "a_b", "a/b"})
        EXPECT_FALSE(phone_model_ok(model)) << model;

    // Control characters are dropped and nothing takes their place, so the two words run together.
    EXPECT_EQ(phone_clean_name("My\trun\x1b\xc2\x9b!"), "Myrun!");
    // 100 letters make 200 bytes, which are cut to 160: 80 whole letters, none split in the
    // middle.
    std::string long_name;
    for (int i = 0; i < 100; ++i)
        long_name += "\xc3\xa9"; // é, two bytes each
    EXPECT_EQ(phone_clean_name(long_name).size(), 160u);
}

// The words the gateway answers and the words it relays read their arguments alike.
TEST(PhoneArgs, OtherTypesReadAsNothing) {
    Json args = Json::parse(R"({"t":"x","n":5,"l":["a",3,"b"],"f":"true","b":false,"days":2,"whole":2.0,
                                "neg":-3,"frac":2.5,"null":null})");
    EXPECT_EQ(phone_arg_text(args, "t"), "x");
    EXPECT_EQ(phone_arg_text(args, "n"), "");
    EXPECT_EQ(phone_arg_text(args, "null"), "");
    // Arguments that are not an object read as if the field were missing.
    EXPECT_EQ(phone_arg_text(Json::array({"t"}), "t"), "");
    // The number in the list is skipped and the texts around it stay; a value that is no list
    // gives no list at all, not an empty one.
    EXPECT_EQ(phone_arg_text_list(args, "l"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(phone_arg_text_list(args, "t"));
    EXPECT_FALSE(phone_arg_true(args, "f"));
    // A flag has three outcomes: a given false stays apart from a missing or mistyped one.
    EXPECT_EQ(phone_arg_flag(args, "b"), false);
    EXPECT_EQ(phone_arg_flag(args, "f"), std::nullopt);
    EXPECT_EQ(phone_arg_flag(args, "missing"), std::nullopt);
    EXPECT_EQ(phone_arg_count(args, "days"), 2u);
    // 2.0 is refused although it is whole, because JSON reads it as a floating-point number.
    for (const char* not_a_count : {"whole", "neg", "frac", "t", "null", "missing"})
        EXPECT_FALSE(phone_arg_count(args, not_a_count)) << not_a_count;
}

class PhoneWorkspace : public ::testing::Test {
protected:
    GitSandbox git;
    fs::path work = git / "Work";
    // Built from work, which is built from git, so the three members must keep this order.
    std::vector<std::string> roots{work.string()};
};

TEST_F(PhoneWorkspace, FoldersLieInsideARootExactly) {
    fs::create_directories(work / "app");
    fs::create_directories(git / "Workshop");
    fs::create_directories(git / "outside");
    write_text(work / "notes.txt", "x");
    // Links count by where they lead: "out" ends outside the root and is refused, "in" ends inside
    // and passes. The accepted answer is the text as given, not the target.
    fs::create_symlink(git / "outside", work / "out");
    fs::create_symlink(work / "app", work / "in");
    std::string w = work.string();
    for (const std::string& folder : {w, w + "/", w + "/app", w + "/in"})
        EXPECT_EQ(phone_workspace_folder(roots, folder), folder) << folder;
    std::string upper = (git / "WORK").string();
    // Workshop begins with the letters of Work but is not below it, and the path with ".." is
    // refused even though it leads back to app.
    for (const std::string& folder :
         {(git / "Workshop").string(), upper + "/app", w + "/../Work/app", w + "/notes.txt", w + "/missing",
          w + "/out", w + "\\app", std::string()})
        EXPECT_EQ(phone_workspace_folder(roots, folder).error(), phone_not_a_folder) << folder;
    EXPECT_FALSE(phone_workspace_folder({}, w));
    // An empty root must match nothing; as a plain prefix it would match every path.
    EXPECT_FALSE(phone_workspace_folder({""}, w));
}

TEST_F(PhoneWorkspace, RepositoriesAreFoundAgainOnceAMinute) {
    git.script("Work/app", "git init -q");
    WorkspaceRepoCache cache;
    auto now = std::chrono::steady_clock::now();
    // The cache reads the test's own variable through the reference, so moving now moves its time
    // without waiting.
    cache.clock = [&now] { return now; };
    std::string app = (work / "app").string();

    EXPECT_EQ(cache.find(roots, app), app);
    std::string backslashed = app;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_EQ(cache.find(roots, backslashed), app) << "the answer is the found form";
    for (const std::string& refused : {app + "/", (git / "work" / "app").string(), std::string()})
        EXPECT_EQ(cache.find(roots, refused).error(), phone_not_a_repo) << refused;

    git.script("Work/late", "git init -q");
    std::string late = (work / "late").string();
    // The list dates from the first find. At 59 seconds it still serves, and at exactly 60 the
    // folders are searched again.
    now += std::chrono::seconds(59);
    EXPECT_FALSE(cache.find(roots, late)) << "still the minute-old list";
    now += std::chrono::seconds(1);
    EXPECT_EQ(cache.find(roots, late), late);

    git.script("Work/later", "git init -q");
    // The clock stands still here, so the changed list of roots alone causes the new search.
    std::vector<std::string> other_roots{work.string(), (git / "other").string()};
    EXPECT_EQ(cache.find(other_roots, (work / "later").string()), (work / "later").string())
        << "new roots search at once";
}
