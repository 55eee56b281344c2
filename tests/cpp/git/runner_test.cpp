// The git runners: how git is found and started, and how its outcome becomes a value or an error.
#include "core/utf8.hpp"
#include "git/runner.hpp"
#include "git_sandbox.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Starts real git and small shell scripts in its place, and pins the value or error text that each
// runner makes of the outcome. The tests choose the program by changing PATH for the whole test
// process, so the saved value is put back after each one. git_output reports exit code, signal and
// raw output as a result, while git_run, git_run_input and git_run_env turn a failed exit into an
// error.
class GitRunner : public ::testing::Test {
protected:
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    // Puts a stand-in `git` (a shell script) first and alone on PATH.
    void fake_git(const std::string& body) {
        fs::path bin = git / "fake-bin";
        fs::create_directories(bin);
        // PATH will hold this folder alone, so a body has to use shell built-ins or full paths
        // such as /bin/cat.
        write_text(bin / "git", "#!/bin/sh\n" + body + "\n");
        ::chmod((bin / "git").c_str(), 0755);
        ::setenv("PATH", bin.c_str(), 1);
    }

    // Members are built in this order: repo needs the sandbox, and its script runs with real git
    // because no test body has changed PATH yet.
    GitSandbox git;
    // An unset PATH gives a null pointer, from which a std::string may not be built.
    std::string saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The second line of f stays uncommitted, which is why git diff --quiet exits with 1 in the
    // tests below.
    fs::path repo = git.script("repo", "git init -q && echo a > f && git add f && git commit -qm one\n"
                                       "mkdir sub && echo b >> f");
};

TEST_F(GitRunner, MissingGitOrFolder) {
    fs::path empty = git / "empty-bin";
    fs::create_directories(empty);
    std::string path = empty.string() + ":relative/bin";
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(git_run(repo, {"status"}).error(), "git not found: program not found");
    EXPECT_EQ(git_output(repo, {"status"}).error(), "git not found: program not found");
    EXPECT_EQ(git_run_env(repo, {"status"}, {}, "").error(), "git not found: program not found");
    EXPECT_EQ(git_toplevel(repo), std::nullopt);
    // Real git is needed from here on. The second run after the test sets the same value again.
    TearDown();

    std::string missing = (git / "missing").string();
    // git can be found now, but it cannot be started in a folder that does not exist. That failure
    // carries the same "git not found" prefix, followed by the system's reason.
    EXPECT_EQ(git_run(missing, {"status"}).error(), "git not found: No such file or directory (os error 2)");
    EXPECT_EQ(git_run_input(missing, {"status"}).error().rfind("git not found: ", 0), 0u);
    EXPECT_EQ(git_toplevel(missing), std::nullopt);
}

TEST_F(GitRunner, OutcomesOfRealGit) {
    EXPECT_EQ(git_run(git.root(), {"status"}).error(),
              "fatal: not a git repository (or any of the parent directories): .git");
    // git prints nothing here, so the error is put together from the arguments and the exit code.
    // git_output below takes the same exit as a plain result.
    EXPECT_EQ(git_run(repo, {"diff", "--quiet"}).error(), "git diff --quiet failed (exit code: 1)");
    GitOutput quiet = git_output(repo, {"diff", "--quiet"}).value();
    EXPECT_EQ(quiet.code, 1);
    EXPECT_EQ(quiet.stderr, "");
    EXPECT_EQ(git_run(repo, {"rev-parse", "--abbrev-ref", "HEAD"}).value(), "main\n");
    // The committed f holds just "a\n", so equal blob ids show that the input reached git byte for
    // byte.
    EXPECT_EQ(git_run_input(repo, {"hash-object", "--stdin"}, {}, "a\n").value(),
              git_run(repo, {"rev-parse", "HEAD:f"}).value());
}

TEST_F(GitRunner, ErrorTextsOfEachRunner) {
    fake_git("echo 'only on stdout'; exit 3");
    // With nothing on stderr the runners differ: git_run describes the exit, git_run_input falls
    // back to stdout, and git_run_env returns an empty error.
    EXPECT_EQ(git_run(repo, {"x", "y"}).error(), "git x y failed (exit code: 3)");
    EXPECT_EQ(git_run_input(repo, {"x"}).error(), "only on stdout");
    EXPECT_EQ(git_run_env(repo, {"x"}, {}, "").error(), "");
    fake_git("exit 4");
    EXPECT_EQ(git_run_input(repo, {"x"}).error(), "git x failed (exit 4)");
    fake_git("echo '  on stderr  ' >&2; exit 5");
    EXPECT_EQ(git_run(repo, {"x"}).error(), "on stderr");
    EXPECT_EQ(git_run_env(repo, {"x"}, {}, "").error(), "on stderr");
    // The shell kills itself, so the runner sees a death by signal and has no exit code to report.
    fake_git("kill -TERM $$");
    EXPECT_EQ(git_run(repo, {"status"}).error(), "git status failed (signal 15)");
    EXPECT_EQ(git_run_input(repo, {"status"}).error(), "git status failed (signal 15)");
    GitOutput killed = git_output(repo, {"status"}).value();
    // The code is nonzero after a signal too, so a caller that tests the code alone still sees the
    // failure.
    EXPECT_NE(killed.code, 0);
    EXPECT_EQ(killed.signal, 15);
}

TEST_F(GitRunner, BytesEnvironmentAndInput) {
    fake_git("printf 'a\\377b\\n'");
    // The byte FF becomes U+FFFD in git_run, while git_output keeps it. The literal is split
    // because "b" is a hex digit and would be read as part of the \xBD escape.
    EXPECT_EQ(git_run(repo, {"x"}).value(), "a\xEF\xBF\xBD"
                                            "b\n");
    EXPECT_EQ(git_output(repo, {"x"}).value().stdout, "a\377b\n");

    fake_git("echo \"$GIT_TERMINAL_PROMPT\"; [ -t 0 ] || /bin/cat");
    EXPECT_EQ(git_run(repo, {"x"}).value(), "0\n");
    // A variable given by the caller wins over the 0 seen above, and the input comes back through
    // cat.
    EXPECT_EQ(git_run_env(repo, {"x"}, {{"GIT_TERMINAL_PROMPT", "1"}}, "in").value(), "1\nin");

    // Input and output both far larger than a pipe holds: written and read at the same time.
    std::string big(4 << 20, 'z');
    EXPECT_EQ(git_run_input(repo, {"x"}, {}, big).value(), "0\n" + big);

    // The child closes its input unread and lives on for a moment, so the large write cannot be
    // completed. git_output still returns what the child printed, while git_run_env reports a
    // failure.
    fake_git("exec 0<&-; /bin/sleep 0.2; echo done");
    EXPECT_EQ(git_output(repo, {"x"}, {}, big).value().stdout, "done\n");
    EXPECT_FALSE(git_run_env(repo, {"x"}, {}, big).has_value());
}

TEST_F(GitRunner, ToplevelAndPathspecArguments) {
    // git prints the path with symbolic links resolved, so the expected path has to be resolved
    // too.
    std::string root = fs::canonical(repo).string();
    EXPECT_EQ(git_toplevel((repo / "sub").string()), root);
    EXPECT_EQ(git_toplevel((repo / "f").string()), std::nullopt);
    // Inside .git there is no work tree, so there is no top level to report.
    EXPECT_EQ(git_toplevel((repo / ".git").string()), std::nullopt);
    EXPECT_EQ(git_toplevel(git.root()), std::nullopt);

    // The "--" keeps "-x" a path and not an option. --literal-pathspecs belongs to git itself and
    // must come before the subcommand.
    EXPECT_EQ(git_pathspec_args({"add", "-A"}, {"a b.txt", "-x"}),
              (GitArgs{"--literal-pathspecs", "add", "-A", "--", "a b.txt", "-x"}));
    // The "--" stays even with no paths, and git add -A then covers the whole tree, so a caller
    // must handle an empty list itself.
    EXPECT_EQ(git_pathspec_args({"add", "-A"}, {}), (GitArgs{"--literal-pathspecs", "add", "-A", "--"}));
}

// A sequence cut short counts once: F0 9F 98 could still have become a character, so it gives one
// U+FFFD. After E0 the byte 80 is not allowed, so each of the two is replaced alone. ED A0 80
// would encode a surrogate and gives three.
TEST(LossyText, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xE0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    // The no-break space C2 A0 and the ideographic space E3 80 80 are trimmed along with ASCII
    // blanks.
    EXPECT_EQ(trim_white_space("\xC2\xA0 \t msg \n\xE3\x80\x80"), "msg");
    EXPECT_EQ(trim_white_space("\xC3\xA9"), "\xC3\xA9");
}

} // namespace
