/*
 * Checks the core helpers against fixed inputs and exact results: JSON, atomic file writes, ids,
 * time stamps, text and UTF-8, child processes, path keys and raw file names. The tests do not
 * build on each other. Those that need files make them in a temporary folder. The executable
 * search also changes PATH and the current folder of the whole process, and puts both back before
 * it ends.
 */
#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Json, KeepsKeyOrderAndStrictParseRefusesRepeatedKeys) {
    auto parsed = json_parse(R"({"b":1,"a":{"z":1,"y":2}})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(json_dump(*parsed), R"({"b":1,"a":{"z":1,"y":2}})");
    // The same key at two depths is fine, since only a repeat within one object counts; the next
    // line has such a repeat in a nested object.
    EXPECT_TRUE(json_parse_strict(R"({"a":1,"b":{"a":2}})"));
    EXPECT_FALSE(json_parse_strict(R"({"a":1,"b":{"c":2,"c":3}})"));
    EXPECT_FALSE(json_parse("{"));
    EXPECT_EQ(json_pretty(Json::parse(R"({"p":"a/b"})")), "{\n  \"p\": \"a/b\"\n}");
}

TEST(Files, AtomicReplaceLeavesNoTempAndPrivateMode) {
    TempDir dir;
    fs::path target = dir / "state.json";
    write_text(target, "old");
    ::chmod(target.c_str(), 0644);
    // The replaced file's 0644 is not carried over: the new one ends up 0600.
    ASSERT_TRUE(write_file_atomic(target, "new"));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The parent folder is not created on the way; the write fails with the system's reason.
    auto failed = write_file_atomic(dir / "missing" / "x.json", "y");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("No such file or directory"), std::string::npos);
}

TEST(Ids, UuidShapes) {
    std::string id = uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // two top bits are fixed to 10, which leaves 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    std::string simple = uuid_v4_simple();
    EXPECT_EQ(simple.size(), 32u);
    EXPECT_EQ(simple.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(uuid_v4_simple(), simple);
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "ab"));
}

TEST(Time, StampsAndRfc3339) {
    EXPECT_EQ(utc_log_stamp(0), "1970-01-01 00:00:00.000Z");
    // Times before 1970 are held at the epoch.
    EXPECT_EQ(utc_log_stamp(-5), "1970-01-01 00:00:00.000Z");
    EXPECT_EQ(utc_log_stamp(1767225600999), "2026-01-01 00:00:00.999Z");
    EXPECT_EQ(rfc3339_ms("2026-01-01T00:00:00.999Z"), 1767225600999);
    // One o'clock at +01:00 is midnight UTC, so this is the instant above without its 999 ms.
    EXPECT_EQ(rfc3339_ms("2026-01-01T01:00:00+01:00"), 1767225600000);
    EXPECT_EQ(rfc3339_ms("2026-01-01"), std::nullopt);
    EXPECT_EQ(rfc3339_ms("2026-13-01T00:00:00Z"), std::nullopt);
    // A day the month does not have is refused, not rolled over into March.
    EXPECT_EQ(rfc3339_ms("2026-02-30T00:00:00Z"), std::nullopt);
}

TEST(Text, Helpers) {
    EXPECT_EQ(pad_right("ui", 6), "ui    ");
    EXPECT_EQ(pad_right("toolong", 5), "toolong");
    EXPECT_EQ(debug_quoted(R"(C:\a"b)"), R"("C:\\a\"b")");
    EXPECT_EQ(short_id("0123456789"), "01234567");
    // The cut counts characters, not bytes: eight of the nine two-byte letters stay, which makes
    // 16 bytes.
    EXPECT_EQ(short_id("ééééééééé").size(), 16u);
    // An overlong form of "/"; the next one is an encoded surrogate. UTF-8 allows neither, though
    // both have the right pattern of lead and following bytes.
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
    EXPECT_TRUE(is_valid_utf8("✓ ok"));
    for (std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                              std::string("\0\xff\x10", 3)})
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    // 16384 is 5461 groups of three bytes and one byte over; 5462 groups of four symbols make
    // 21848.
    EXPECT_EQ(base64_encode(std::string(16384, 'x')).size(), 21848u);
}

// Sealed texts must decode exactly: padding present, no stray symbols, no bits left over.
TEST(Text, StrictBase64) {
    for (std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                              std::string("\0\xff\x10\x7f", 4)})
        EXPECT_EQ(base64_decode_strict(base64_encode(bytes)), bytes);
    // "YR==" would give the same byte as "YQ==", but R sets a low bit that belongs to no byte, so
    // two texts would stand for one value.
    for (const char* bad :
         {"YQ", "YWI", "YQ=", "Y===", "YQ==YQ==", "YR==", "YWJ=", "YW I", "YWJj\n", "=AAA", "Y-I="})
        EXPECT_FALSE(base64_decode_strict(bad)) << bad;
}

// Web Push keys and tokens: the URL alphabet, never padding, no bits left over.
TEST(Text, Base64UrlWithoutPadding) {
    for (std::string bytes :
         {std::string(), std::string("a"), std::string("ab"), std::string("\xfb\xff\xfe", 3)})
        EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    // The 24 bits split into 62, 63, 63, 62, which picks just the two symbols where this alphabet
    // differs from the plain one.
    EXPECT_EQ(base64url_encode("\xfb\xff\xfe"), "-__-");
    for (const char* bad : {"YQ==", "YQ=", "Y", "YR", "Y+I", "Y/I", "YW I", "YW=I"})
        EXPECT_FALSE(base64url_decode(bad)) << bad;
}

TEST(Utf8, WhiteSpaceWordsAndCharacterCuts) {
    std::vector<std::string_view> expected = {"0", "9", "*", "\xc3\xa9"};
    // Unicode blanks (U+2003, U+00A0, U+3000) separate words like a space or a tab does, and a run
    // of them gives no empty word.
    EXPECT_EQ(split_white_space("\u2003 0\t9\xc2\xa0*  \xc3\xa9\u3000"), expected);
    // "₅" (E2 82 85): its last two bytes, read on their own, would spell U+0085.
    EXPECT_EQ(split_white_space("a\xe2\x82\x85"
                                "b"),
              std::vector<std::string_view>{"a\xe2\x82\x85"
                                            "b"});
    // The length is in characters: two of them take three bytes here.
    EXPECT_EQ(utf8_prefix("\xc3\xa9t\xc3\xa9", 2), "\xc3\xa9t");
    EXPECT_EQ(utf8_prefix("ab", 5), "ab");
    EXPECT_TRUE(is_blank(" \u2028\t"));
}

// Console output reaches a page's terminal as text: a batch never ends inside a character, a NUL is
// left out (a terminal ignores it) and what is not UTF-8 shows as U+FFFD.
TEST(Utf8, ConsoleTextAndBatchesCutBetweenCharacters) {
    struct Case {
        std::string bytes;
        // How many leading bytes can go out now without cutting a character that may still be
        // completed.
        size_t whole;
        // The text for all of `bytes`, where a character cut off at the end shows as one U+FFFD.
        std::string text;
    } cases[] = {
        {"plain ascii, longer than eight", 30, "plain ascii, longer than eight"},
        {std::string("a\0b\0\0c", 6), 6, "abc"},
        {"\xc3\xa9t\xc3", 3, "\xc3\xa9t\xef\xbf\xbd"}, // é t, then a cut é
        {"ab\xe2\x82", 2, "ab\xef\xbf\xbd"},           // a cut ₅
        {"\xf0\x9f\x98", 0, "\xef\xbf\xbd"},           // a cut emoji and nothing before it
        {"\xf0\x9f\x98\x80", 4, "\xf0\x9f\x98\x80"},   // the whole emoji
        {"x\xe0\x80", 3, "x\xef\xbf\xbd\xef\xbf\xbd"}, // not a beginning: no waiting for more
        {"x\xff", 2, "x\xef\xbf\xbd"},
        {"12345678\x80\x80"
         "abcdefgh\xc3\xa9",
         20,
         "12345678\xef\xbf\xbd\xef\xbf\xbd"
         "abcdefgh\xc3\xa9"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_whole_prefix(c.bytes), c.whole) << c.bytes;
        EXPECT_EQ(console_page_text(c.bytes), c.text) << c.bytes;
    }
}

TEST(Utf8, ConsolePlainTextEndsAtTheFirstControlOrNonAsciiByte) {
    struct Case {
        std::string bytes;
        // Carriage return, line feed and tab count as plain, hence 18 for the whole first case;
        // escape, NUL, backspace, DEL and bytes from 0x80 up end the run.
        size_t end;
    };
    const std::vector<Case> cases = {
        {"line 1\r\nline 2\tx\r\n", 18},
        {"ab\x1b[31mc", 2},
        {std::string("ab\0c", 4), 2},
        {"ab\x7f", 2},
        {"ab\xc3\xa9", 2},
        {"\bx", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console_plain_end(c.bytes), c.end) << c.bytes;
}

TEST(Process, SpawnsWithoutShellInFolderAndGroup) {
    TempDir dir;
    SpawnOptions options;
    // Prints folder, variable, process group and pid, one per line. The argument after the script
    // becomes its $0 and must arrive as text, with nothing run from it.
    options.argv = {"/bin/sh", "-c", "pwd; echo \"$TB_X\"; ps -o pgid= -p $$ | tr -d ' '; echo $$", "$(x)"};
    options.cwd = dir.path().string();
    auto env = current_environment();
    env_set(env, "TB_X", "value; $(rm -rf /)");
    options.env = env;
    options.capture_stdout = true;
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error();
    std::string out;
    char buffer[512];
    // Reads to the end before waiting for the child: a child blocked on a full pipe would never
    // exit.
    for (ssize_t got; (got = ::read(child->out.get(), buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    child->out.reset();
    EXPECT_TRUE(wait_process(child->pid).success());
    auto lines = split(trim(out), '\n');
    ASSERT_EQ(lines.size(), 4u);
    // Both sides are resolved because the temporary folder may itself be reached through a link.
    EXPECT_EQ(fs::canonical(lines[0]), fs::canonical(dir.path()));
    EXPECT_EQ(lines[1], "value; $(rm -rf /)");
    EXPECT_EQ(lines[2], lines[3]); // the child leads its own group
    SpawnOptions missing;
    missing.argv = {"/nonexistent/program"};
    // A program that cannot be executed is an error of the start itself, not an exit code found
    // later.
    EXPECT_FALSE(spawn_process(missing));
}

// A program still open for writing cannot be started (ETXTBSY): the start waits a moment for the
// writer, and gives up with the system's reason when the writer keeps it.
TEST(Process, AProgramStillBeingWrittenStartsOnceItsWriterIsDone) {
    TempDir dir;
    fs::path program = dir / "tool";
    write_text(program, "#!/bin/sh\nexit 7\n");
    ::chmod(program.c_str(), 0755);
    SpawnOptions options;
    options.argv = {program.string()};

    int writer = ::open(program.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    auto began = std::chrono::steady_clock::now();
    auto refused = spawn_process(options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), os_error(ETXTBSY));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));

    std::thread done_writing([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(writer);
    });
    // The writer holds the file for about 300 ms more, so this start succeeds only by waiting for
    // it.
    auto child = spawn_process(options);
    // Joined before the assertion, which may leave the test: destroying a thread that is still
    // joinable ends the whole process.
    done_writing.join();
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(wait_process(child->pid).code, 7);
}

TEST(Process, FindExecutableUsesOnlyAbsolutePathEntries) {
    TempDir dir;
    write_text(dir / "bin" / "tool", "#!/bin/sh\n");
    ::chmod((dir / "bin" / "tool").c_str(), 0755);
    write_text(dir / "bin" / "plain", "x");
    std::string old_path = getenv("PATH");
    std::string old_cwd = fs::current_path();
    // From here the relative entry "bin" does lead to the tool, so the last search fails because
    // relative entries are skipped, not because nothing is there.
    fs::current_path(dir.path());
    setenv("PATH", ("bin:" + (dir / "bin").string()).c_str(), 1);
    EXPECT_EQ(find_executable("tool"), (dir / "bin" / "tool").string());
    // Found by name, but it has no execute bit.
    EXPECT_FALSE(find_executable("plain"));
    setenv("PATH", "bin", 1);
    EXPECT_FALSE(find_executable("tool"));
    setenv("PATH", old_path.c_str(), 1);
    fs::current_path(old_cwd);
}

#include "core/paths.hpp"

TEST(Paths, KeysKeepCaseAndDropTrailingSeparators) {
    struct Case {
        std::string path, key;
    } cases[] = {{"/home/Ann/Proj/", "/home/Ann/Proj"},
                 {"C:\\Users\\Ann\\Proj\\", "C:/Users/Ann/Proj"},
                 {"C:\\", "C:"},
                 {"\\\\server\\Share\\x", "//server/Share/x"},
                 {"///", "/"},
                 {"", ""},
                 {"~/proj", "~/proj"}};
    for (const auto& c : cases)
        EXPECT_EQ(normalize_path_key(c.path), c.key) << c.path;
    EXPECT_TRUE(path_is_inside("/a/b/c", "/a/b"));
    // Whole components are compared: "/a/bc" begins with the text "/a/b" but lies beside it.
    EXPECT_FALSE(path_is_inside("/a/bc", "/a/b"));
    EXPECT_FALSE(same_path("/A/b", "/a/b"));
}

TEST(RawNames, EveryByteStringRoundTripsThroughValidText) {
    const std::string cases[] = {
        "plain.txt",    "é.txt", "\xff.txt", "\xfe.txt", "\xc3", "a\xc3(b", "\xee\xbe\x80", // U+EF80 itself
        "\xed\xa0\x80",                                                                     // a surrogate
        "\xef\xbf\xbd",                                                                     // U+FFFD itself
    };
    std::set<std::string> texts;
    for (const std::string& name : cases) {
        std::string text = raw_name_text(name);
        EXPECT_TRUE(is_valid_utf8(text)) << name;
        EXPECT_EQ(raw_name_bytes(text), name) << name;
        texts.insert(text);
    }
    // Different names must give different texts. Plain replacement by U+FFFD would turn "\xff.txt"
    // and "\xfe.txt" into the same one.
    EXPECT_EQ(texts.size(), std::size(cases));
    EXPECT_EQ(raw_name_text("é.txt"), "é.txt");
}
