/*
 * Sends one Web Push message by handing a signed and encrypted body to a curl child process.
 * send_web_push checks the endpoint, builds the VAPID authorization for its origin, decodes the
 * phone's key and secret, encrypts with a new key pair and salt, and posts. A step that fails ends
 * the send before curl is started. The authorization reaches curl through a temporary file and the
 * body through standard input, so neither shows in the argument list.
 */
#include "phone/push/web_push.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8.hpp"
#include "phone/push/push_endpoint.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

#ifndef TB_PUSH_SUBJECT
#define TB_PUSH_SUBJECT "https://quillmer.invalid/tallowbrook"
#endif
const std::string_view push_subject = TB_PUSH_SUBJECT;

namespace {

// 12 hours, within the 24 hours that VAPID allows a token at most.
constexpr int64_t token_lifetime_seconds = 43200;
// curl's own limit is 20 s for the whole exchange; this one only stops a curl that hangs past it.
constexpr std::chrono::seconds curl_deadline{30};

// The Authorization line in a file of this user's alone (mode 0600), removed after the run: on the
// command line the token would be readable by every local user.
class HeaderFile {
public:
    static Result<HeaderFile> write(std::string_view line) {
        std::error_code ec;
        fs::path folder = fs::temp_directory_path(ec);
        std::string pattern = ((ec ? fs::path("/tmp") : folder) / "tallowbrook-push-XXXXXX").string();
        // mkostemp replaces the six X in place, so `pattern` holds the real file name afterwards.
        // O_CLOEXEC keeps the descriptor out of the curl child, which opens the file by its path.
        UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd)
            return fail(os_error(errno));
        // From here on the object owns the file: when a write below fails, its destructor removes
        // the partly written file.
        HeaderFile file(pattern);
        std::string text = std::string(line) + "\n";
        // write may take only part of the text, so the loop goes on from what was taken. An
        // interrupted call (EINTR) adds 0 and is tried again.
        for (size_t written = 0; written < text.size();) {
            ssize_t put = ::write(fd.get(), text.data() + written, text.size() - written);
            if (put < 0 && errno != EINTR)
                return fail(os_error(errno));
            written += put > 0 ? static_cast<size_t>(put) : 0;
        }
        return file;
    }
    // The old object's path has to end up empty, or its destructor would unlink the file that the
    // new object now owns. exchange guarantees that; a plain string move does not.
    HeaderFile(HeaderFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;
    HeaderFile& operator=(HeaderFile&&) = delete;
    ~HeaderFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    explicit HeaderFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// curl's "-w %{http_code}": a decimal number from 0 to 65535, a leading "+" allowed.
std::optional<uint16_t> read_status(std::string_view output) {
    std::string text = trim_white_space(utf8_lossy(output));
    std::string_view digits = text;
    if (starts_with(digits, "+"))
        digits.remove_prefix(1);
    // Leaves only digits for from_chars: "+201" gives 201, while "++201", "2 1" and the empty text
    // give none.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    uint16_t status = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
    // Digits alone can still be too large: "70000" does not fit 16 bits, from_chars reports it,
    // and the result is none.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return status;
}

Result<uint16_t> post_with_curl(const std::string& endpoint, const std::string& authorization,
                                const std::string& body) {
    const std::string missing = "curl was not found on this computer; it is what sends the notification";
    std::optional<std::string> curl = find_executable("curl");
    if (!curl)
        return fail(missing);
    // Must stay alive until feed_and_wait has returned, because curl reads the file by its path;
    // leaving this function removes it.
    HeaderFile header = TRY(HeaderFile::write("Authorization: " + authorization));
    SpawnOptions options;
    // "-q" makes curl skip the user's own configuration file and works only as the first argument.
    // "-g" stops curl from expanding brackets and braces in the endpoint. "-o /dev/null" throws
    // the answer's body away, so standard output carries nothing but the status from "-w".
    // "--data-binary" with "@-" posts standard input byte for byte, which an encrypted body needs.
    options.argv = {*curl,
                    "-q",
                    "-g",
                    "-s",
                    "-m",
                    "20",
                    "-o",
                    "/dev/null",
                    "-w",
                    "%{http_code}",
                    "-X",
                    "POST",
                    "-H",
                    "Content-Encoding: aes128gcm",
                    "-H",
                    "Content-Type: application/octet-stream",
                    "-H",
                    "TTL: 600",
                    "-H",
                    "Urgency: high",
                    "-H",
                    "@" + header.path(),
                    "--data-binary",
                    "@-",
                    endpoint};
    options.stdin_pipe = true;
    options.capture_stdout = true;
    auto child = spawn_process(options);
    if (!child)
        return fail(missing);
    FedRun run = TRY(feed_and_wait(std::move(*child), body, curl_deadline));
    // curl prints "000" when no HTTP answer came, which is read as status 0 and returned as a
    // value. The error below is for output that is no number at all, such as none.
    std::optional<uint16_t> status = read_status(run.output);
    if (!status)
        return fail("the push service did not answer");
    return *status;
}

// Browsers hand their keys over with or without padding.
Result<std::string> decode_browser_text(std::string_view text, std::string_view what) {
    // The decoder then sees one form only: "QUI=" and "QUI" both arrive as "QUI".
    while (ends_with(text, "="))
        text.remove_suffix(1);
    auto decoded = base64url_decode(text);
    if (!decoded)
        return fail(std::string(what));
    return *decoded;
}

} // namespace

Result<std::string> vapid_authorization(const PushKey& key, std::string_view origin, int64_t now) {
    Json claims = {{"aud", origin}, {"exp", now + token_lifetime_seconds}, {"sub", push_subject}};
    std::string signing_input =
        base64url_encode(R"({"typ":"JWT","alg":"ES256"})") + "." + base64url_encode(json_dump(claims));
    // The signature covers the encoded header and claims exactly as they are sent, so
    // `signing_input` is reused below and not built a second time.
    std::string signature = TRY(p256_sign_es256(key, signing_input));
    return "vapid t=" + signing_input + "." + base64url_encode(signature) +
           ", k=" + TRY(push_public_key_text(key));
}

Result<uint16_t> send_web_push(const PushKey& key, const PushSub& sub, std::string_view payload,
                               int64_t now) {
    // Comes first, so nothing is signed or sent for an endpoint that is not accepted. The origin
    // it gives becomes the token's audience, which the push service compares with its own.
    std::optional<std::string> origin = push_endpoint_allowed(sub.endpoint);
    if (!origin)
        return fail("That is not the address of a browser's push service.");
    std::string authorization = TRY(vapid_authorization(key, *origin, now));
    std::string phone_key = TRY(decode_browser_text(sub.p256dh, "the phone's key"));
    std::string phone_secret = TRY(decode_browser_text(sub.auth, "the phone's secret"));
    // The content key and nonce are derived from this key pair and the salt, so both have to be
    // new for each message: a repeat would encrypt two messages under the same key and nonce.
    P256Key ephemeral = p256_new_key();
    std::string salt(16, '\0');
    os_random_bytes(std::span(reinterpret_cast<unsigned char*>(salt.data()), salt.size()));
    std::string body = TRY(push_encrypt(payload, phone_key, phone_secret, ephemeral, salt));
    return post_with_curl(sub.endpoint, authorization, body);
}
