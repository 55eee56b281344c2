/*
 * Writes through the application log to a real file in a temporary folder and reads the lines back
 * to check their format, the rotation and the reader itself. The log is state shared by the whole
 * process, so the fixture opens it before each of its tests and closes it afterwards. Sizes are
 * counted to the byte, because rotation depends on them.
 */
#include "core/applog.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class AppLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(applog_open(log_path())); }
    void TearDown() override { applog_close_for_test(); }
    fs::path log_path() const { return dir / "logs" / "tallowbrook.log"; }
    fs::path rotated_path() const { return dir / "logs" / "tallowbrook.log.1"; }
    // A message that makes the whole line exactly `bytes` long (stamp 24, blank, level 5, blank, newline).
    static std::string message_for_line(size_t bytes) { return std::string(bytes - 24 - 1 - 5 - 1 - 1, 'x'); }
    TempDir dir;
};

TEST(AppLogClosed, LinesBeforeOpenAreDropped) {
    applog_close_for_test();
    log_info("nobody hears this");
    EXPECT_FALSE(applog_path());
}

TEST_F(AppLog, LineFormatLevelsAndLineFeeds) {
    log_warn("ui    a\r\nb");
    applog_write_line("ERROR", "boom");
    applog_write_line("INFO", "plain");
    // Texts from outside (a file's bytes in a parser's message) never make the log unreadable.
    log_warn("last read: 'Pix\xff'");
    log_info("after");
    // Five calls must give five lines: the line feed inside the first message becomes " | "
    // instead of starting a sixth.
    auto lines = read_log_lines(log_path());
    ASSERT_EQ(lines.size(), 5u);
    // 2026-12-15 20:13:45.123Z
    EXPECT_EQ(lines[0].size(), 24u + std::string(" WARN  ui    a\r | b").size());
    EXPECT_EQ(lines[0][10], ' ');
    EXPECT_EQ(lines[0][23], 'Z');
    EXPECT_EQ(lines[0].substr(24), " WARN  ui    a\r | b");
    EXPECT_EQ(lines[1].substr(24), " ERROR boom");
    EXPECT_EQ(lines[2].substr(24), " INFO  plain");
    EXPECT_EQ(lines[3].substr(24), " WARN  last read: 'Pix\uFFFD'");
    EXPECT_EQ(lines[4].substr(24), " INFO  after");
}

TEST_F(AppLog, RotatesOnlyWhenStrictlyOverOneMebibyte) {
    struct Case {
        uint64_t size_before;
        size_t line_bytes;
        bool rotates;
    } cases[] = {{1048000, 576, false}, {1048000, 577, true}};
    for (const auto& c : cases) {
        fs::remove(rotated_path());
        // A pretended size saves writing a mebibyte: 1048000 + 576 is 1048576, exactly 1 MiB, and
        // stays; 577 goes one byte over and rotates.
        applog_set_size_for_test(c.size_before);
        log_info(message_for_line(c.line_bytes));
        EXPECT_EQ(fs::exists(rotated_path()), c.rotates) << c.line_bytes;
    }
}

TEST_F(AppLog, HugeLineGoesWholeIntoAFreshFileAndTheNextRotatesAgain) {
    log_info("first");
    std::string huge(1100 * 1024, 'h');
    log_info(huge);
    EXPECT_EQ(read_log_lines(rotated_path()).size(), 1u); // "first"
    // 24 for the stamp, 7 for " INFO  ", the text, and 1 for the line feed.
    EXPECT_EQ(fs::file_size(log_path()), 24u + 7u + huge.size() + 1u);
    log_info("after");
    auto rotated = read_log_lines(rotated_path());
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_EQ(rotated[0].size(), 24u + 7u + huge.size()); // only one older generation is kept
    ASSERT_EQ(read_log_lines(log_path()).size(), 1u);
}

TEST(ReadLogLines, MissingFileAndInvalidUtf8) {
    TempDir dir;
    EXPECT_TRUE(read_log_lines(dir / "none.log").empty());
    write_text(dir / "bad.log", "one\r\ntwo\nthr\xff"
                                "ee\nfour\n");
    // Reading ends at the line with the invalid byte, so the good "four" after it is left out too.
    EXPECT_EQ(read_log_lines(dir / "bad.log"), (std::vector<std::string>{"one", "two"}));
}

} // namespace
