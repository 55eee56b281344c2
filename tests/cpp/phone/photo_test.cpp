// The photo store: what counts as a photo, the names a save takes, and what the clean-up keeps.
#include "core/time.hpp"
#include "phone/words/photo.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Saves photos into a temporary folder and checks the kind by the first bytes, the name, the file
// modes and which files remain. A save picks a free name from the given time and then clears out
// old photos, so the tests set file times first and trigger the clean-up by saving. All of them
// pass the same fixed time, which makes the names predictable and forces them to collide.
const std::string jpeg = "\xFF\xD8\xFF\xE0 jfif";
const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR";
const int64_t day = 86'400'000;

std::string webp(size_t size) {
    // The explicit length keeps the three zero bytes, at which a plain C string would end. The
    // text is 16 bytes long before it is cut or filled to the size: 12 ends right after WEBP, 13
    // keeps one byte more.
    std::string bytes = std::string("RIFF\x04\0\0\0", 8) + "WEBPVP8 ";
    bytes.resize(size, 'x');
    return bytes;
}

void set_modified(const fs::path& path, int64_t ms) {
    // Access and modification time get the same value. A time before 1970 has to be in whole
    // seconds, since a negative remainder is no valid nanosecond count.
    struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class PhotoStore : public ::testing::Test {
protected:
    // The clean-up measures the files' ages from `now`: the files this test writes are of now.
    int64_t now = now_ms();
    // The members build on each other, the stem on now and the folder on dir, so their order
    // matters.
    std::string stem = "photo-" + std::to_string(now);
    TempDir dir;
    fs::path folder = dir / "data" / "phone-photos";

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.insert(entry.path().filename().string());
        return out;
    }
};

TEST_F(PhotoStore, OnlyJpegPngAndWebpByTheirFirstBytes) {
    std::string largest = jpeg;
    largest.resize(photo_bytes_max, 'j');
    // The order of the cases decides the names: the largest photo gets "-1" because the first case
    // took the plain .jpg, while .png and .webp are still free. It has exactly the permitted size,
    // and one more byte is refused.
    const std::pair<std::string, std::string> cases[] = {
        {jpeg, stem + ".jpg"},
        {png, stem + ".png"},
        {webp(13), stem + ".webp"},
        {largest, stem + "-1.jpg"},
        {"GIF89a\1\0\1\0", "That is not a photo (JPEG, PNG or WebP)."},
        {webp(12), "That is not a photo (JPEG, PNG or WebP)."},
        {"\xFF\xD8", "That is not a photo (JPEG, PNG or WebP)."},
        {"", "That is not a photo (JPEG, PNG or WebP)."},
        {largest + "j", "The photo is too large (at most 6 MB)."},
    };
    for (const auto& [bytes, expected] : cases) {
        // The second text of a case is either the file's name or the error, depending on whether
        // the save succeeds.
        auto saved = phone_photo_save(folder, bytes, now);
        EXPECT_EQ(saved ? saved->filename().string() : saved.error(), expected);
        if (saved) {
            EXPECT_EQ(read_text(*saved), bytes) << expected;
        }
    }
    EXPECT_EQ(names().size(), 4u) << "refused photos write nothing";
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / (stem + ".jpg")), 0600u);
}

TEST_F(PhotoStore, SavesInOneMillisecondNeverShareAFile) {
    fs::create_directories(folder);
    // The link points to nothing, so a save that followed it would create the target. It also
    // takes the plain name, which leaves "-1" to "-8" for the eight savers.
    fs::create_symlink(dir / "nowhere", folder / (stem + ".png"));
    std::vector<std::thread> savers;
    std::vector<std::string> paths(8);
    // Each thread writes to its own element of a vector that no longer grows, so no lock is
    // needed.
    for (size_t i = 0; i < paths.size(); ++i)
        savers.emplace_back([&, i] { paths[i] = phone_photo_save(folder, png, now).value().string(); });
    for (auto& saver : savers)
        saver.join();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a link where a name would go is passed over, not followed";
    EXPECT_EQ(names().count(stem + "-8.png"), 1u);
}

TEST_F(PhotoStore, TheCleanUpKeepsTheNewestPhotosOfTheWeek) {
    fs::create_directories(folder);
    for (int i = 0; i < 250; ++i) {
        fs::path photo = folder / ("photo-" + std::to_string(i) + ".jpg");
        write_text(photo, jpeg);
        // The photos lie one second apart, and a higher number is newer.
        set_modified(photo, now - day + i * 1000);
    }
    write_text(folder / "notes.txt", "mine");
    set_modified(folder / "notes.txt", now - 30 * day);
    auto saved = phone_photo_save(folder, jpeg, now);
    ASSERT_TRUE(saved) << saved.error();
    std::set<std::string> left = names();
    // With the new photo there are 251, and the newest 200 stay: photo-51 to photo-249 are 199,
    // plus the new one. The notes make 201; their name keeps them despite their 30 days.
    EXPECT_EQ(left.size(), 201u);
    EXPECT_EQ(left.count("notes.txt"), 1u);
    EXPECT_EQ(left.count("photo-50.jpg"), 0u);
    EXPECT_EQ(left.count("photo-51.jpg"), 1u);
    EXPECT_EQ(left.count(saved->filename().string()), 1u);

    // Older than a week goes, photo or not, when its name begins with "photo-".
    write_text(folder / "photo-old.txt", "x");
    set_modified(folder / "photo-old.txt", now - 8 * day);
    // One millisecond past seven days is enough to go. After this save photo-52 is the 200th
    // newest, so the limit on the number spares it too and its age alone is tested.
    set_modified(folder / "photo-51.jpg", now - 7 * day - 1);
    set_modified(folder / "photo-52.jpg", now - 7 * day);
    ASSERT_TRUE(phone_photo_save(folder, jpeg, now));
    left = names();
    EXPECT_EQ(left.count("photo-old.txt"), 0u);
    EXPECT_EQ(left.count("photo-51.jpg"), 0u);
    EXPECT_EQ(left.count("photo-52.jpg"), 1u) << "exactly seven days old stays";
}

TEST(PhotoEntries, OnlyPhotoNamesThatCanBeRead) {
    TempDir dir;
    write_text(dir / "photo-a.jpg", "x");
    write_text(dir / "other.jpg", "x");
    set_modified(dir / "photo-a.jpg", 1234);
    write_text(dir / "photo-before-1970.jpg", "x");
    // A time before 1970 leaves the file out of the entries although its name fits.
    set_modified(dir / "photo-before-1970.jpg", -5000);
    auto entries = photo_dir_entries(dir.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, dir / "photo-a.jpg");
    EXPECT_EQ(entries[0].modified_ms, 1234);
    // A missing folder gives an empty list and no error.
    EXPECT_TRUE(photo_dir_entries(dir / "missing").empty());
}

} // namespace
