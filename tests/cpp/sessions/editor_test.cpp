// Opening files in an editor: which program starts with which arguments, and what is refused.
#include "core/applog.hpp"
#include "sessions/editor.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A temp home whose PATH holds only the recording programs it makes; nothing else is installed.
class Editors : public ::testing::Test {
protected:
    TempDir home;
    fs::path bin = home / "bin";
    // Read while the fixture is constructed, before SetUp replaces PATH. The test for null is
    // needed because a std::string cannot be built from a null pointer.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    // The recorders' folder comes first on PATH, so they win over installed programs of the same
    // name; /usr/bin and /bin stay behind it because the recorder scripts call mv. Both XDG
    // variables point into the temp home, which keeps the machine's own desktop entries and
    // scripts out of the search.
    void SetUp() override {
        fs::create_directories(bin);
        ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (home / "sys").c_str(), 1);
        ASSERT_TRUE(applog_open(home / "log" / "tallowbrook.log"));
    }
    void TearDown() override {
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_DATA_DIRS");
        applog_close_for_test();
    }

    // A program that writes its arguments, one per line, to `<path>.args`, which appears whole.
    fs::path recorder(const fs::path& path) {
        // The arguments go to a `.part` file first and are renamed at the end, so a reader that
        // polls for `.args` cannot find it half written.
        write_text(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                         "mv \"$0.part\" \"$0.args\"\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // The editor runs on its own, so this polls for its file, up to 1000 times 20 ms or 20
    // seconds. Each line becomes one argument, and an empty argument survives as an empty string.
    std::vector<std::string> arguments_of(const fs::path& program) {
        fs::path args = program.string() + ".args";
        for (int i = 0; i < 1000 && !fs::exists(args); ++i)
            std::this_thread::sleep_for(20ms);
        std::vector<std::string> lines;
        std::string text = read_text(args);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // Removing the file lets the same recorder be used again: the next call waits for the next
        // launch instead of reading the old arguments.
        fs::remove(args);
        return lines;
    }

    // Shared by all opens of one test and new for the next, so a test can check what is remembered
    // between two opens.
    EditorShortcuts shortcuts;
    Result<void> open_editor(const EditorRequest& request) { return open_in_editor(request, shortcuts); }

    // A desktop entry of the applications folder that starts `program`.
    void desktop_entry(const std::string& name, const fs::path& program) {
        // The program is quoted in Exec because some launcher paths hold a space, as in "idea
        // one". The entry lies in a subfolder of applications, so the search has to go below the
        // top level.
        write_text(home / "sys" / "applications" / "jetbrains" / name,
                   "[Desktop Entry]\nName=IDEA\nExec=\"" + program.string() + "\" %f\n");
    }

    fs::path file(const std::string& name, const std::string& text = "x") {
        write_text(home / "files" / name, text);
        return home / "files" / name;
    }
};

} // namespace

TEST_F(Editors, VsCodeGetsTheLineAndColumnInOneArgument) {
    fs::path code = recorder(bin / "code");
    std::string target = file("a.txt").string();
    ASSERT_TRUE(open_editor({"vscode", "", target, 12, 3}));
    EXPECT_EQ(arguments_of(code), (std::vector<std::string>{"-g", target + ":12:3"}));
    // With "auto" and no editor named, the recorder called code is the one expected to start.
    ASSERT_TRUE(open_editor({"auto", "", target, std::nullopt, 3}));
    EXPECT_EQ(arguments_of(code), (std::vector<std::string>{"-g", target}))
        << "a column without a line is dropped";
    bool logged = false;
    // Only the end of each line is compared, which leaves whatever stands before the level out of
    // the check.
    for (const auto& line : read_log_lines(home / "log" / "tallowbrook.log"))
        logged = logged || line.ends_with("INFO  editor opened a file in VS Code");
    EXPECT_TRUE(logged);
}

TEST_F(Editors, JetBrainsKindsGetLineAndColumnOptions) {
    fs::path idea = recorder(bin / "idea");
    std::string target = file("b.py").string();
    ASSERT_TRUE(open_editor({"idea", "", target, 7, 2}));
    EXPECT_EQ(arguments_of(idea), (std::vector<std::string>{"--line", "7", "--column", "2", target}));
    ASSERT_TRUE(open_editor({"idea", "", target, std::nullopt, 2}));
    EXPECT_EQ(arguments_of(idea), (std::vector<std::string>{target}));
    // Only idea has a recorder in this test, so asking for pycharm must fail by name instead of
    // falling back to the editor that is there.
    EXPECT_EQ(open_editor({"pycharm", "", target, 1, 1}).error(),
              "pycharm was not found on this computer - pick another editor in Settings");
}

TEST_F(Editors, TheToolboxScriptAndADesktopEntryAreFound) {
    // This path lies under the folder XDG_DATA_HOME names, and no pycharm is placed in the PATH
    // folder, so the script can only be found by looking there.
    fs::path script = recorder(home / "share" / "JetBrains" / "Toolbox" / "scripts" / "pycharm");
    std::string target = file("c.txt").string();
    ASSERT_TRUE(open_editor({"pycharm", "", target, std::nullopt, std::nullopt}));
    EXPECT_EQ(arguments_of(script), (std::vector<std::string>{target}));

    fs::path launcher = recorder(home / "ides" / "idea one" / "bin" / "idea.sh");
    desktop_entry("jetbrains-idea.desktop", launcher);
    ASSERT_TRUE(open_editor({"idea", "", target, 4, std::nullopt}));
    // A line without a column gives the line option alone, with no empty or default column beside
    // it.
    EXPECT_EQ(arguments_of(launcher), (std::vector<std::string>{"--line", "4", target}));
}

// What was found is kept only while its program is there; what was not found is looked for again.
TEST_F(Editors, AnEditorInstalledMovedOrRemovedAfterTheStartIsSeenAtTheNextOpen) {
    std::string target = file("c.txt").string();
    const std::string missing = "idea was not found on this computer - pick another editor in Settings";
    // This first miss goes through the same shortcuts object as the later opens, so remembering it
    // would make the next open fail.
    EXPECT_EQ(open_editor({"idea", "", target, std::nullopt, std::nullopt}).error(), missing);

    fs::path installed = recorder(home / "ides" / "idea 1" / "bin" / "idea.sh");
    desktop_entry("jetbrains-idea.desktop", installed);
    ASSERT_TRUE(open_editor({"idea", "", target, std::nullopt, std::nullopt}));
    EXPECT_EQ(arguments_of(installed), (std::vector<std::string>{target}));

    fs::path moved = recorder(home / "ides" / "idea 2" / "bin" / "idea.sh");
    // The program found before is gone while the entry names its successor, so the open succeeds
    // only if the remembered path is checked and the entry read again.
    fs::remove(installed);
    desktop_entry("jetbrains-idea.desktop", moved);
    ASSERT_TRUE(open_editor({"idea", "", target, std::nullopt, std::nullopt}));
    EXPECT_EQ(arguments_of(moved), (std::vector<std::string>{target}));

    fs::remove(moved);
    // The desktop entry still names the removed program; an entry alone must not count as an
    // installed editor.
    EXPECT_EQ(open_editor({"idea", "", target, std::nullopt, std::nullopt}).error(), missing);
}

TEST_F(Editors, ACustomCommandSplitsBeforeItFillsIn) {
    fs::path program = recorder(home / "tools" / "my ed");
    // The name holds spaces and a shell substitution. It must arrive as one unchanged argument,
    // which fails if the command is split after filling in or passed through a shell.
    std::string target = file("a b $(x).txt").string();
    std::string custom = "\"" + program.string() + "\" -n{line} \"{file}\"";
    ASSERT_TRUE(open_editor({"custom", custom, target, std::nullopt, std::nullopt}));
    // The request has no line, and `{line}` is filled in as 1, so "-n{line}" becomes "-n1".
    EXPECT_EQ(arguments_of(program), (std::vector<std::string>{"-n1", target}));

    // Quotes group text without ending the word: a, "b c" and d join to the single argument "ab
    // cd".
    EXPECT_EQ(split_custom_command("ed a\"b c\"d"), (std::vector<std::string>{"ed", "ab cd"}));
    // The bytes E3 80 80 are the ideographic space U+3000 in UTF-8, which separates words just as
    // the tab does. Splitting leaves `{col}` as it is, to be filled in later.
    EXPECT_EQ(split_custom_command("ed\xE3\x80\x80x\t{col}"), (std::vector<std::string>{"ed", "x", "{col}"}));
    for (const char* empty : {"", "   ", "\"\""})
        EXPECT_EQ(open_editor({"custom", empty, target, 1, 1}).error(), "the custom editor command is empty");
}

// The page's file text reaches the editor as an absolute path, so "-n" is a file, not an option.
TEST_F(Editors, ARelativeFileIsMadeAbsolute) {
    fs::path code = recorder(bin / "code");
    fs::path folder = home / "files";
    fs::create_directories(folder);
    write_text(folder / "-n", "x");
    fs::path before = fs::current_path();
    fs::current_path(folder);
    auto opened = open_editor({"vscode", "", "-n", std::nullopt, std::nullopt});
    // The working folder is restored before the assertion, so a failed open does not leave later
    // tests running inside a temp folder.
    fs::current_path(before);
    ASSERT_TRUE(opened);
    EXPECT_EQ(arguments_of(code), (std::vector<std::string>{"-g", (folder / "-n").string()}));
}

TEST_F(Editors, TheDefaultAppNeverGetsProgramsOrScripts) {
    // This recorder stands in for the desktop's opener, so the files allowed below are recorded
    // rather than opened on the machine.
    fs::path opener = recorder(bin / "xdg-open");
    std::string refusal = "that file is a program or a script: opening it would run it, not show it. Pick an "
                          "editor in Settings to open it as text";
    EXPECT_EQ(open_editor({"auto", "", file("run.sh").string(), 1, 1}).error(), refusal);
    // The upper-case extension shows that the check on script names ignores case.
    EXPECT_EQ(open_editor({"notepad", "", file("run.PS1").string(), 1, 1}).error(), refusal);
    fs::path tool = file("Makefile");
    // Makefile has no extension to judge by, so the execute bit alone must cause the refusal.
    fs::permissions(tool, fs::perms::owner_all);
    EXPECT_EQ(open_editor({"auto", "", tool.string(), 1, 1}).error(), refusal) << "an execute bit";
    // These names cover an ending of two parts, a leading dot with no extension after it, and no
    // dot at all. The line and column in the request are dropped, since the opener receives just
    // the path.
    for (const char* name : {"notes.tar.gz", ".bashrc", "README"}) {
        std::string target = file(name).string();
        ASSERT_TRUE(open_editor({"", "", target, 1, 1})) << name;
        EXPECT_EQ(arguments_of(opener), (std::vector<std::string>{target}));
    }
    std::string folder = (home / "files").string();
    // An existing folder is refused with the same words as a missing file, even for a custom
    // command.
    EXPECT_EQ(open_editor({"custom", "ed", folder, 1, 1}).error(), "no such file: " + folder);
    // The message repeats the name as the caller gave it, not the absolute form made from it.
    EXPECT_EQ(open_editor({"vscode", "", "missing.txt", 1, 1}).error(), "no such file: missing.txt");
}

TEST_F(Editors, AWildcardTakesTheGreatestInstallFolderThatHoldsTheProgram) {
    for (const char* version : {"PyCharm 2023.3", "PyCharm 2024.1", "pycharm 2024.10"})
        write_text(home / "opt" / version / "bin" / "pycharm.sh", "");
    // This folder matches the wildcard but holds no pycharm.sh, so three results are expected and
    // not four.
    fs::create_directories(home / "opt" / "PyCharm 2025.1" / "bin");
    auto found = expand_wildcard_path((home / "opt").string() + "/pycharm*/bin/pycharm.sh");
    ASSERT_EQ(found.size(), 3u);
    // Paths compare byte by byte, not by version number: "pycharm 2024.10" is greatest because a
    // small "p" sorts after a capital "P". Once it is erased, "PyCharm 2024.1" beats "PyCharm
    // 2023.3" at the digit 4 against 3. The small-letter pattern finding all three shows that
    // matching ignores case.
    EXPECT_EQ(*std::max_element(found.begin(), found.end()),
              home / "opt" / "pycharm 2024.10" / "bin" / "pycharm.sh");
    std::erase(found, home / "opt" / "pycharm 2024.10" / "bin" / "pycharm.sh");
    EXPECT_EQ(*std::max_element(found.begin(), found.end()),
              home / "opt" / "PyCharm 2024.1" / "bin" / "pycharm.sh");
    EXPECT_TRUE(expand_wildcard_path((home / "none").string() + "/x*/y").empty());
}
