// The photo store and the phone word that fills it.
#include "phone/words/photo.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8.hpp"
#include "phone/words/phone_args.hpp"
#include "phone/words/words.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A photo of 6291456 bytes takes 6291456 / 3 * 4 = 8388608 base64 characters; the limit leaves 16
// more.
constexpr size_t base64_chars_max = 8388624;
// Clearing runs before the new file exists, so 199 old ones plus the new one make the 200 that are
// kept.
constexpr size_t photos_kept = 199; // before the new one
// Seven days: 7 * 24 * 3600 * 1000 ms.
constexpr int64_t photo_age_max_ms = 604800000;
constexpr std::string_view too_large = "The photo is too large (at most 6 MB).";

// The file type's extension, recognised by the first bytes only.
std::optional<std::string_view> photo_extension(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF"))
        return "jpg";
    if (bytes.size() >= 8 && bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8)))
        return "png";
    // Bytes 4 to 7 hold the length field of the RIFF header, which differs from file to file and
    // is not compared.
    if (bytes.size() >= 13 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "webp";
    return std::nullopt;
}

// Oldest first; beyond the newest photos_kept, and older than a week, they go. Failures are passed over.
void clear_old_photos(const fs::path& folder, int64_t now_ms) {
    std::vector<PhotoEntry> entries = photo_dir_entries(folder);
    std::sort(entries.begin(), entries.end(), [](const PhotoEntry& a, const PhotoEntry& b) {
        // The path breaks ties between equal times, so the order is the same on each run.
        return a.modified_ms != b.modified_ms ? a.modified_ms < b.modified_ms : a.path < b.path;
    });
    // The comparison guards an unsigned subtraction, which would wrap to a huge number for a small
    // folder. With 205 entries the surplus is 6, and the six oldest go whatever their age.
    size_t surplus = entries.size() > photos_kept ? entries.size() - photos_kept : 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // A file dated in the future counts as age 0, so only the surplus rule can remove it.
        int64_t age = std::max<int64_t>(0, now_ms - entries[i].modified_ms);
        if (i < surplus || age > photo_age_max_ms)
            ::unlink(entries[i].path.c_str());
    }
}

// Creates the first free name of the photo, which no other save can then take.
Result<std::pair<fs::path, UniqueFd>> create_photo_file(const fs::path& folder, int64_t now_ms,
                                                        std::string_view extension) {
    // The stem must keep the "photo-" prefix that photo_dir_entries looks for, or old photos would
    // no longer be found and cleared.
    std::string stem = "photo-" + std::to_string(now_ms);
    for (uint64_t counter = 0;; ++counter) {
        std::string name =
            stem + (counter ? "-" + std::to_string(counter) : "") + "." + std::string(extension);
        fs::path path = folder / name;
        // O_EXCL makes the test for a free name and its creation one step. A taken name gives
        // EEXIST and the next counter is tried: photo-5.jpg, then photo-5-1.jpg. Any other error
        // ends the search, which otherwise would not stop.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::pair{std::move(path), UniqueFd(fd)};
        if (errno != EEXIST)
            return fail(os_error(errno));
    }
}

// One write may take only part of the bytes, so the view shrinks by what was taken until it is
// empty. An interrupted call is repeated; a write of zero bytes counts as an I/O error, since
// repeating it could loop forever.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return fail(os_error(wrote < 0 ? errno : EIO));
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
    return {};
}

} // namespace

std::vector<PhotoEntry> photo_dir_entries(const fs::path& folder) {
    std::vector<PhotoEntry> entries;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return entries;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with("photo-"))
            continue;
        struct stat info {};
        // Symbolic links are not followed, so a link is listed with its own time, not its
        // target's.
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        int64_t ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
        if (ms < 0)
            continue;
        // Joining copies the name, which is necessary because it points into the directory entry
        // that the next readdir may overwrite.
        entries.push_back({folder / name, ms});
    }
    ::closedir(listing);
    return entries;
}

// The order matters: size and type are checked before the folder is touched, so a refused picture
// neither creates it nor costs an old photo. Clearing comes before creating, so the new file
// cannot be among those removed.
Result<fs::path> phone_photo_save(const fs::path& folder, std::string_view bytes, int64_t now_ms) {
    if (bytes.size() > photo_bytes_max)
        return fail(std::string(too_large));
    auto extension = photo_extension(bytes);
    if (!extension)
        return fail("That is not a photo (JPEG, PNG or WebP).");
    TRY_VOID(make_dirs(folder, true));
    clear_old_photos(folder, now_ms);
    auto [path, file] = TRY(create_photo_file(folder, now_ms, *extension));
    ::fchmod(file.get(), 0600);
    // A partly written file is removed, or it would stay in the folder and count as a photo.
    if (auto wrote = write_all(file.get(), bytes); !wrote) {
        ::unlink(path.c_str());
        return fail(wrote.error());
    }
    return path;
}

PhoneStep phone_photo(const PhoneCall& call) {
    std::string data = phone_arg_text(call.args, "data");
    // The byte length is tested first because it is at hand; characters are counted only when it
    // exceeds the limit. This check spares decoding a text that is far too long, while
    // phone_photo_save applies the exact limit to the decoded bytes.
    if (data.size() > base64_chars_max && utf8_length(data) > base64_chars_max)
        return Result<Json>(fail(std::string(too_large)));
    auto bytes = base64_decode_strict(data);
    if (!bytes)
        return Result<Json>(fail("That is not a photo."));
    fs::path path = TRY(phone_photo_save(call.desk->data_dir / "phone-photos", *bytes, now_ms()));
    // Whole kilobytes, rounded down: 1500 bytes give 1, and fewer than 1024 give 0.
    size_t kb = bytes->size() / 1024;
    log_info("phone: a photo of " + std::to_string(kb) + " KB was put on this computer");
    return Result<Json>(Json{{"path", path.string()}, {"kb", kb}});
}
