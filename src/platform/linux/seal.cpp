// AES-256-GCM under a 32-byte key of the user's own, kept outside the data folder
// ($XDG_CONFIG_HOME/tallowbrook/seal.key, mode 0600), so a copy of the data folder reveals no
// secret. Sealed bytes: a version byte (also the authenticated data), a random 12-byte nonce,
// the ciphertext and the 16-byte tag.
#include "platform/seal.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Written as the first sealed byte and fed to the cipher as authenticated data. decrypt() refuses
// any other value, so changing it makes everything sealed earlier unreadable.
constexpr unsigned char sealed_version = 1;
constexpr size_t key_size = 32;
constexpr size_t nonce_size = 12;
// With the version byte and the nonce, the tag makes sealed data 29 bytes longer than its text: 5
// bytes of text become 34, before base64.
constexpr size_t tag_size = 16;

Result<fs::path> key_file() {
    // Only an absolute XDG_CONFIG_HOME counts; an unset, empty or relative one falls through to
    // .config in the home folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return fs::path(config) / "tallowbrook" / "seal.key";
    if (auto home = user_home())
        return *home / ".config" / "tallowbrook" / "seal.key";
    return fail("no home folder for the seal key");
}

Result<std::string> read_key(const fs::path& path) {
    std::string key = TRY(read_file(path, 4096));
    // A key of any other length is refused here, because the cipher reads exactly 32 bytes from
    // the pointer it is given and never learns the string's size.
    if (key.size() != key_size)
        return fail(path.string() + " is not a seal key (" + std::to_string(key.size()) + " bytes)");
    return key;
}

// The key is written whole under a name of its own and then linked into place: link() refuses an
// existing name, so of two racing creators one wins and the other reads the winner's whole key.
Result<std::string> create_key(const fs::path& path) {
    if (auto made = make_dirs(path.parent_path(), true); !made)
        return fail(path.parent_path().string() + ": " + made.error());
    // The temporary name stays in the key's own folder, since a hard link cannot cross file
    // systems. The random suffix keeps racing creators from writing to the same file.
    fs::path fresh = path;
    fresh += "." + hex_token(8);
    std::string key = random_bytes(key_size);
    if (auto written = write_file_atomic(fresh, key); !written)
        return fail(fresh.string() + ": " + written.error());
    int linked = ::link(fresh.c_str(), path.c_str());
    // Kept before unlink(), which may overwrite errno.
    int saved = errno;
    ::unlink(fresh.c_str());
    if (linked == 0)
        return key;
    // Another creator was first. The key made here must be dropped: anything sealed with it could
    // not be opened once this process ends, as it is stored nowhere.
    if (saved == EEXIST)
        return read_key(path);
    return fail(path.string() + ": " + os_error(saved));
}

struct CachedKey {
    fs::path path;
    std::string key;
};
// Guards cached_key and stays held while the key file is read or created, so threads of this
// process take turns; the link step settles races between processes.
std::mutex key_lock;
std::optional<CachedKey> cached_key;

// Read once per key file; made on first use when sealing. A failure is not kept, so a later call
// tries again.
Result<std::string> user_key(bool create) {
    // Worked out on every call and compared with the cached path, so a changed config folder leads
    // to its own key and not to the remembered one.
    fs::path path = TRY(key_file());
    std::lock_guard guard(key_lock);
    if (cached_key && cached_key->path == path)
        return cached_key->key;
    std::error_code ec;
    // Looks at the name itself without following a link, so a dangling symlink counts as existing
    // and gives a read error instead of a new key.
    bool exists = fs::exists(fs::symlink_status(path, ec));
    // Without `create` a missing key file ends in the read error. A new key made at that point
    // could not open anything sealed before.
    std::string key = TRY(exists || !create ? read_key(path) : create_key(path));
    cached_key = CachedKey{path, key};
    return key;
}

std::string openssl_error() {
    // Takes the oldest entry off OpenSSL's error queue for this thread; 0 means the queue was
    // empty.
    unsigned long code = ERR_get_error();
    if (code == 0)
        return "the cipher failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

auto bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }
auto bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

Result<std::string> encrypt(const std::string& key, std::string_view plain) {
    std::string header(1, static_cast<char>(sealed_version));
    // GCM must never see the same nonce twice under one key, so each call draws a new one. Sealing
    // the same text twice therefore gives different bytes.
    std::string nonce = random_bytes(nonce_size);
    std::string input(plain);
    std::string cipher(input.size() + 1, '\0'); // never empty, so the buffer has an address
    std::string tag(tag_size, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int tail = 0;
    // The order matters: choose the cipher, set the nonce length, then give key and nonce. The
    // update with a null output adds the header as authenticated data and has to come before the
    // text. The tag can be fetched only after the final step. The || chain stops at the first call
    // that fails.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(header), 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(cipher), &length, bytes(input), static_cast<int>(input.size())) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_size, bytes(tag)) != 1)
        return fail(openssl_error());
    // Cuts off the spare byte. GCM adds no padding, so the ciphertext is as long as the text.
    cipher.resize(static_cast<size_t>(length + tail));
    return header + nonce + cipher + tag;
}

Result<std::string> decrypt(const std::string& key, const std::string& sealed) {
    if (sealed.empty() || static_cast<unsigned char>(sealed[0]) != sealed_version)
        return fail("unknown sealed format");
    // Keeps the subtractions below from wrapping around. Exactly 29 bytes is allowed and stands
    // for an empty text.
    if (sealed.size() < 1 + nonce_size + tag_size)
        return fail("the sealed data is too short");
    std::string header = sealed.substr(0, 1);
    std::string nonce = sealed.substr(1, nonce_size);
    // For 34 sealed bytes the ciphertext is the 5 bytes from offset 13, and the tag is the last
    // 16, from offset 18.
    std::string cipher = sealed.substr(1 + nonce_size, sealed.size() - 1 - nonce_size - tag_size);
    std::string tag = sealed.substr(sealed.size() - tag_size);
    std::string plain(cipher.size() + 1, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int tail = 0;
    // Mirrors encrypt(), with the same header as authenticated data; the expected tag has to be
    // set before the final step, which compares it.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(header), 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(cipher), static_cast<int>(cipher.size())) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_size, bytes(tag)) != 1)
        return fail(openssl_error());
    // Until this succeeds the bytes in `plain` are unverified, so they are returned only after it.
    // A changed version byte, nonce, ciphertext or tag, or another key, all fail here alike.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &tail) != 1)
        return fail("the sealed data does not open with this user's key (damaged, or sealed by another "
                    "user or computer)");
    plain.resize(static_cast<size_t>(length + tail));
    return plain;
}

} // namespace

Result<std::string> seal_secret(std::string_view text) {
    // Sealing may create the key file, so the first secret needs no setup beforehand.
    auto key = user_key(true);
    if (!key)
        return fail("encrypt: " + key.error());
    auto sealed = encrypt(*key, text);
    if (!sealed)
        return fail("encrypt: " + sealed.error());
    return base64_encode(*sealed);
}

Result<std::string> unseal_secret(std::string_view sealed) {
    // Decoded before the key is fetched, so malformed base64 is reported without touching the key
    // file.
    auto blob = base64_decode_strict(sealed);
    if (!blob)
        return fail("bad secret: " + blob.error());
    auto key = user_key(false);
    if (!key)
        return fail("decrypt: " + key.error());
    auto plain = decrypt(*key, *blob);
    if (!plain)
        return fail("decrypt: " + plain.error());
    // seal_secret() does not check its text, so bytes that are not UTF-8 can be sealed but are
    // refused here.
    if (!is_valid_utf8(*plain))
        return fail("secret is not valid text");
    return *plain;
}
