// Writes in the data folder never follow a planted link, make their temporary files new, and make
// private folders whatever the umask; a data folder must be the user's own.
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(FilesLinks, PlantedLinksAreNeverWrittenThrough) {
    TempDir dir;
    fs::path victim = dir / "victim";
    write_text(victim, "untouched");
    struct Case {
        const char* name;
        std::string planted; // where the link is planted
        std::function<Result<void>()> write;
    } cases[] = {
        {"the temporary file", "usage-cache.json.tmp",
         [&] { return write_file_atomic(dir / "usage-cache.json", "{}"); }},
        {"the target of a replace", "state.json",
         [&] { return write_file_atomic(dir / "state.json", "{}"); }},
        {"a plain write", "autostart-initialised",
         [&] { return write_file_plain(dir / "autostart-initialised", "1"); }},
    };
    for (const auto& c : cases) {
        fs::remove(dir / c.planted);
        fs::create_symlink(victim, dir / c.planted);
        (void)c.write();
        EXPECT_EQ(read_text(victim), "untouched") << c.name;
    }
    // The replace itself went through: the link's name now holds the new file.
    EXPECT_FALSE(fs::is_symlink(dir / "state.json"));
    EXPECT_EQ(read_text(dir / "state.json"), "{}");
    EXPECT_EQ(read_text(dir / "usage-cache.json"), "{}");
    // A plain write refuses the link instead.
    EXPECT_TRUE(fs::is_symlink(dir / "autostart-initialised"));
}

TEST(FilesLinks, PrivateFoldersWhateverTheUmask) {
    TempDir dir;
    mode_t saved = ::umask(0);
    auto made = make_dirs(dir / "a" / "b" / "c", true);
    ::umask(saved);
    ASSERT_TRUE(made) << made.error();
    for (const char* folder : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(mode_of(dir / folder), 0700u) << folder;
    write_text(dir / "file", "x");
    EXPECT_EQ(make_dirs(dir / "file" / "below").error(), "Not a directory (os error 20)");
}

TEST(FilesLinks, OnlyAFolderOfThisUsersOwnIsPrivate) {
    TempDir dir;
    fs::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    EXPECT_TRUE(check_private_dir(dir / "open"));
    EXPECT_EQ(mode_of(dir / "open"), 0700u);
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    fs::create_directory(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 4321, 4321), 0);
    auto refused = check_private_dir(dir / "theirs");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "it belongs to another user (uid 4321)");
    auto fresh = make_private_temp_dir(dir.path(), "Tallowbrook");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(mode_of(*fresh), 0700u);
    EXPECT_TRUE(fresh->filename().string().starts_with("Tallowbrook-"));
}

TEST(FilesLinks, AKilledWriterLeavesTheOldFileOrTheNewOneWhole) {
    TempDir dir;
    fs::path target = dir / "endpoint.json";
    std::string whole_a(200000, 'a'), whole_b(200000, 'b');
    for (int round = 0; round < 40; ++round) {
        pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0; i < 200; ++i)
                (void)write_file_atomic(target, i % 2 ? whole_a : whole_b);
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(500 + round * 250));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (!fs::exists(target))
            continue;
        std::string text = read_text(target);
        EXPECT_TRUE(text == whole_a || text == whole_b)
            << "round " << round << ": " << text.size() << " bytes";
    }
    // The next write after a killed one still works (the stale temporary file is made anew).
    ASSERT_TRUE(write_file_atomic(target, "{}"));
    EXPECT_EQ(read_text(target), "{}");
}

TEST(FilesLinks, OnlyRegularFilesAreReadAsFiles) {
    TempDir dir;
    fs::path fifo = dir / "x.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    size_t size = 0;
    auto read = read_file_limited(fifo, 1024, size);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "not a regular file");
    EXPECT_FALSE(read_file_limited("/dev/zero", 1024, size));

    // The whole-file read refuses the same, and a file past its limit, each with the path named.
    fs::create_symlink("/dev/zero", dir / "zero.json");
    write_text(dir / "big.json", std::string(1025, 'x'));
    write_text(dir / "fits.json", std::string(1024, 'x'));
    const std::pair<fs::path, std::string> refused[] = {
        {fifo, "read " + fifo.string() + ": not a regular file"},
        {dir / "zero.json", "read " + (dir / "zero.json").string() + ": not a regular file"},
        {dir / "big.json", "read " + (dir / "big.json").string() + ": larger than 1024 bytes"},
    };
    for (const auto& [path, error] : refused) {
        auto whole = read_file(path, 1024);
        ASSERT_FALSE(whole) << path;
        EXPECT_EQ(whole.error(), error);
    }
    EXPECT_EQ(read_file(dir / "fits.json", 1024).value().size(), 1024u);
}

} // namespace

namespace {

// Lines across the stream's 1 MiB reads, a line past the limit passed over whole, a last line without
// its line feed; lines written after the start are left for the next read, and a start at an
// offset goes on from there.
TEST(LineStreams, HoldNoLineLongerThanTheLimitAndStopWhereTheFileEnded) {
    TempDir dir;
    fs::path path = dir / "lines.jsonl";
    const size_t limit = 600 << 10;
    std::vector<std::string> expected;
    std::string text;
    for (int i = 0; i < 4; ++i) { // 500 kB lines: every read ends inside one
        expected.push_back(std::to_string(i) + std::string(500 << 10, 'a' + i));
        text += expected.back() + (i == 1 ? "\r\n" : "\n");
    }
    text += std::string(3 << 20, 'x') + "\n"; // passed over
    expected.push_back("after");
    text += "after\nlast";
    expected.push_back("last");
    write_text(path, text);
    OutsideFile file = OutsideFile::open(path).value();
    std::ofstream(path, std::ios::app) << " and more\n";

    LineStream stream(limit);
    stream.start(file);
    std::vector<std::string> got;
    while (auto line = stream.next_line())
        got.emplace_back(*line);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(stream.passed_over(), 1u);
    EXPECT_FALSE(stream.failed());
    EXPECT_EQ(stream.offset(), text.size());

    stream.start(file, text.size() - 10);
    EXPECT_EQ(stream.next_line(), "after");
    EXPECT_EQ(stream.next_line(), "last");
    EXPECT_EQ(stream.next_line(), std::nullopt);
}

} // namespace
