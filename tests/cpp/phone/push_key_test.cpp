// The push key: made once, kept sealed in push-key.json, replaced when the file cannot be read back,
// and held with its outcome by the key cell.
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "phone/push/push_key.hpp"
#include "platform/seal.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// SetUp gives each test its own XDG_CONFIG_HOME before any key is sealed. Text from sealed_file
// opens in load_push_key because both run under that same folder; changing the variable in between
// makes the file unreadable.
class PushKeyFile : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    fs::path data() const { return temp / "data"; }
    fs::path key_file() const { return data() / "push-key.json"; }
    void write_key_file(const std::string& text) const { write_text(key_file(), text); }
    // Puts any key text, valid or not, behind a genuine seal, so that a refusal comes from the key
    // text and not from the seal. A failed seal is reported, and the test then goes on with an
    // empty value.
    std::string sealed_file(const std::string& key_text) const {
        auto sealed = seal_secret(key_text);
        EXPECT_TRUE(sealed) << sealed.error();
        return json_dump(Json{{"sealed", sealed.value_or("")}});
    }

    TempDir temp;
};

// P-256's group order n, big-endian.
const std::string group_order = [] {
    const unsigned char n[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                               0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
    // The length is passed because the fifth byte is zero: built from a plain char pointer, the
    // string would stop after four bytes.
    return std::string(reinterpret_cast<const char*>(n), sizeof n);
}();

TEST_F(PushKeyFile, IsMadeOnceSealedPrivateAndReadBack) {
    auto made = load_push_key(data());
    ASSERT_TRUE(made) << made.error();
    auto file = json_parse_strict(read_text(key_file()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 1u);
    ASSERT_TRUE((*file)["sealed"].is_string());
    // Dumping the parsed value again must give the same bytes, which rules out extra spaces or
    // line breaks in the stored file.
    EXPECT_EQ(read_text(key_file()), json_dump(*file)) << "compact form";
    EXPECT_EQ(unseal_secret((*file)["sealed"].get<std::string>()), base64url_encode(made->scalar));
    struct stat info {};
    ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
    // The mask drops the file type bits that stat returns along with the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(key_file().string() + ".tmp"));

    auto again = load_push_key(data()); // the next start
    ASSERT_TRUE(again);
    EXPECT_EQ(again->scalar, made->scalar);
    auto text = push_public_key_text(*again);
    ASSERT_TRUE(text);
    // 65 bytes without padding take 87 characters: 63 bytes make 84, and the last two bytes make 3
    // more.
    EXPECT_EQ(text->size(), 87u);
    auto point = base64url_decode(*text);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->size(), 65u);
    // 0x04 marks an uncompressed point: one marker byte, then X and Y of 32 bytes each.
    EXPECT_EQ((*point)[0], '\x04');
}

TEST_F(PushKeyFile, ShortScalarsReadAsTheSameNumber) {
    // One byte short of full width. The loaded scalar must gain a zero at the front, which keeps
    // its value, while the file keeps the 31-byte form.
    std::string scalar(31, '\x5a');
    write_key_file(sealed_file(base64url_encode(scalar)));
    std::string before = read_text(key_file());
    auto key = load_push_key(data());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->scalar, std::string(1, '\0') + scalar);
    EXPECT_EQ(read_text(key_file()), before) << "a readable key is left as it is";
}

TEST_F(PushKeyFile, AnUnreadableFileGetsANewKey) {
    struct Case {
        const char* what;
        std::string file;
    };
    // A valid scalar, so the padding case differs from a readable key by its final "=" alone.
    std::string good = base64url_encode(std::string(32, '\x11'));
    const std::vector<Case> cases = {
        {"not JSON", "{\"sealed\":"},
        {"sealed is a number", R"({"sealed":12})"},
        {"two sealed members", "{\"sealed\":\"a\",\"sealed\":\"b\"}"},
        {"not sealed text", R"({"sealed":"AAAA"})"},
        {"key text with padding", sealed_file(good + "=")},
        {"key text of 20 bytes", sealed_file(base64url_encode(std::string(20, '\x11')))},
        {"key text of 33 bytes", sealed_file(base64url_encode(std::string(33, '\x11')))},
        {"zero", sealed_file(base64url_encode(std::string(32, '\0')))},
        {"the group order", sealed_file(base64url_encode(group_order))},
    };
    for (const auto& c : cases) {
        // Overwrites the good key that the previous case left behind, so each case starts from its
        // own bad file.
        write_key_file(c.file);
        auto key = load_push_key(data());
        ASSERT_TRUE(key) << c.what << ": " << key.error();
        // Catches a reader that tolerates the padding: it would return the old scalar of 0x11
        // bytes and not a new key.
        EXPECT_NE(key->scalar, std::string(32, '\x11')) << c.what;
        auto reread = load_push_key(data());
        ASSERT_TRUE(reread) << c.what;
        EXPECT_EQ(reread->scalar, key->scalar) << c.what << ": the new key was not stored";
    }
    // The same file read under another user's seal key: it does not open, so a new key is made.
    ASSERT_TRUE(load_push_key(data()));
    std::string before = read_text(key_file());
    ::setenv("XDG_CONFIG_HOME", (temp / "other-user").c_str(), 1);
    // The key file has not changed since the last load; only the folder that the seal depends on
    // has. TearDown clears the variable whatever its value is by then.
    auto other = load_push_key(data());
    ASSERT_TRUE(other);
    EXPECT_NE(read_text(key_file()), before);
}

TEST_F(PushKeyFile, FailuresNameTheirCause) {
    // A regular file used as a folder in the path makes creating the data folder fail with
    // ENOTDIR.
    write_text(temp / "plain-file", "x");
    auto no_folder = load_push_key(temp / "plain-file" / "data");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), os_error(ENOTDIR));

    // A folder sits where the temporary file should go, and creating it also creates the data
    // folder. The error must still name push-key.json: with the ".tmp" path in front, the prefix
    // check would fail.
    fs::create_directories(key_file().string() + ".tmp"); // the replacement cannot be written
    auto no_file = load_push_key(data());
    ASSERT_FALSE(no_file);
    EXPECT_TRUE(no_file.error().starts_with(key_file().string() + ": ")) << no_file.error();
}

TEST_F(PushKeyFile, TheCellHoldsItsFirstOutcome) {
    PushKeyCell cell(data());
    std::vector<std::thread> askers;
    // Sized before the threads start, so each one writes to its own element and no lock is needed;
    // the joins come before any element is read.
    std::vector<std::string> seen(6);
    for (size_t i = 0; i < seen.size(); ++i)
        askers.emplace_back([&, i] { seen[i] = cell.get().value_or(PushKey{}).scalar; });
    for (auto& asker : askers)
        asker.join();
    // Without this check, six failed loads would pass the comparison below, since each would store
    // the same default scalar.
    ASSERT_EQ(seen[0].size(), 32u);
    for (const auto& scalar : seen)
        EXPECT_EQ(scalar, seen[0]);
    // With the file gone, a cell that loaded again would make a different key and write the file
    // anew; the next checks exclude both.
    fs::remove(key_file());
    EXPECT_EQ(cell.get()->scalar, seen[0]) << "held for the process";
    EXPECT_FALSE(fs::exists(key_file()));
    EXPECT_EQ(cell.public_key_text(), push_public_key_text(PushKey{seen[0]}));

    write_text(temp / "blocked", "x");
    PushKeyCell failing(temp / "blocked" / "data");
    auto first = failing.get();
    ASSERT_FALSE(first);
    // Once the blocking file is removed, a second attempt could create the folder and succeed. The
    // same error, and a path that stays absent, show that no second attempt is made.
    fs::remove(temp / "blocked"); // the cause goes, the outcome stays
    EXPECT_EQ(failing.get().error(), first.error());
    EXPECT_EQ(failing.public_key_text().error(), first.error());
    EXPECT_FALSE(fs::exists(temp / "blocked"));
}

} // namespace
