// code_read and code_stat through the real program.
#include "core/text.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Reads files through a live driver and checks how their content, kind, size and time are
// reported. Tests write files below the fixture's root folder, start a driver and ask for them by
// relative path, through read() where success is expected and through driver.error where it is
// not. The sizes are chosen around two limits seen in the results: text is cut at 5 MiB, and a NUL
// byte makes a file binary when it is among the first 8000 bytes.
constexpr size_t MiB = 1024 * 1024;

class CodeRead : public ::testing::Test {
protected:
    GitSandbox dir;
    // Declared after dir because its initialiser uses it. Being one level below the sandbox, it
    // lets "../" paths point at a place outside the root.
    fs::path root = dir / "root";
    void SetUp() override { fs::create_directories(root); }
    Json read(DriverProcess& driver, const std::string& path) {
        return driver.ok("code_read", {{"root", root.string()}, {"path", path}});
    }
};

TEST_F(CodeRead, TextIsCutAtFiveMebibytesAndKeepsItsSize) {
    std::string big(6 * MiB, 'x');
    // Index 5 MiB - 1 is the last byte kept and 5 MiB the first one dropped, so the cut falls
    // inside the character.
    big[5 * MiB - 1] = '\xC3'; // the first byte of a two-byte character cut at the mark
    big[5 * MiB] = '\xA9';
    write_text(root / "big.txt", big);
    write_text(root / "bom.txt", "\xEF\xBB\xBFhello");
    DriverProcess driver(dir.env());
    Json file = read(driver, "big.txt");
    EXPECT_EQ(file["size"], 6 * MiB);
    EXPECT_EQ(file["truncated"], true);
    EXPECT_EQ(file["binary"], false);
    std::string text = file["text"];
    // The 5 MiB - 1 letters stay, and the lone lead byte turns into U+FFFD, which takes three
    // bytes in UTF-8. The reported size above is still that of the whole file.
    EXPECT_EQ(text.size(), 5 * MiB - 1 + 3);
    EXPECT_TRUE(text.ends_with("\xEF\xBF\xBD"));
    EXPECT_EQ(read(driver, "bom.txt")["text"], "hello");
}

TEST_F(CodeRead, PicturesBinaryFilesAndFolders) {
    std::string png = "\x89PNG\r\n\x1a\n" + std::string(8, '\0');
    write_text(root / "pic.PNG", png);
    write_text(root / "huge.png", std::string(6 * MiB, 'p'));
    write_text(root / "nul.bin", "abc" + std::string(1, '\0') + "def");
    // The NUL has index 8000 and is therefore the 8001st byte, just past the part that is
    // examined.
    write_text(root / "late.txt", std::string(8000, 'a') + std::string(1, '\0'));
    fs::create_directories(root / "sub");
    DriverProcess driver(dir.env());

    Json picture = read(driver, "pic.PNG");
    // modified_ms is copied from the answer, since the time of writing is not known here; the
    // other values and the key order are fixed. The upper-case extension still gives image/png.
    EXPECT_EQ(picture.dump(), Json({{"path", "pic.PNG"},
                                    {"text", ""},
                                    {"size", png.size()},
                                    {"modified_ms", picture["modified_ms"]},
                                    {"truncated", false},
                                    {"binary", true},
                                    {"image", "data:image/png;base64," + base64_encode(png)}})
                                  .dump());
    Json huge = read(driver, "huge.png");
    // At 6 MiB the picture is too large to be sent. It still counts as binary although its bytes
    // are all the letter p, so the name decides this and not the content.
    EXPECT_EQ(huge["image"], nullptr);
    EXPECT_EQ(huge["binary"], true);
    EXPECT_EQ(huge["text"], "");
    Json binary = read(driver, "nul.bin");
    EXPECT_EQ(binary["binary"], true);
    EXPECT_EQ(binary["text"], "");
    EXPECT_EQ(binary["image"], nullptr);
    EXPECT_EQ(read(driver, "late.txt")["binary"], false) << "a NUL after byte 8000 is text";

    struct Case {
        std::string path;
        std::string error;
    };
    // A path that leaves the root, by ".." or by being absolute, has its own message, distinct
    // from that of a file that is missing inside it.
    for (const Case& c : std::vector<Case>{{"sub", "that is a folder"},
                                           {"../x", "that path is not inside the folder"},
                                           {"/etc/passwd", "that path is not inside the folder"},
                                           {"missing.txt", "the file is gone"}})
        EXPECT_EQ(driver.error("code_read", {{"root", root.string()}, {"path", c.path}}), c.error) << c.path;
    EXPECT_EQ(driver.error("code_read", {{"root", (dir / "gone").string()}, {"path", "a"}}),
              "the folder is gone");
}

TEST_F(CodeRead, StatAnswersModificationTimeFirst) {
    write_text(root / "f.txt", std::string(42, 'x'));
    // utimensat takes the access time first and the modification time second; both are set, to a
    // whole second that gives exactly 1700000000000 ms.
    timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "f.txt").c_str(), times, 0), 0);
    DriverProcess driver(dir.env());
    // The answer is a bare array, time and then size, so the position alone tells the two numbers
    // apart.
    EXPECT_EQ(driver.ok("code_stat", {{"root", root.string()}, {"path", "f.txt"}}),
              Json::array({1700000000000LL, 42}));
    EXPECT_EQ(read(driver, "f.txt")["modified_ms"], 1700000000000LL);
    EXPECT_EQ(driver.error("code_stat", {{"root", root.string()}, {"path", "../f.txt"}}),
              "that path is not inside the folder");
}

} // namespace
