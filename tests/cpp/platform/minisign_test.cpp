/*
 * Checks the verification of update packages against real minisign output, in both signature forms
 * and with each part spoiled in turn. Signed makes two key pairs and a package in a temporary
 * folder; its sign() produces signature text, and its verify() parses key and signature before
 * checking the file. The package is read from disk at each verification, so a test can change it
 * in between.
 */
#include "core/text.hpp"
#include "platform/update/minisign.hpp"
#include "support/temp.hpp"
#include "support/update_world.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// 1,048,576, well above the package's 100,011 bytes, so the limit plays no part in these results.
constexpr uint64_t limit = 1 << 20;

// Keys and signatures made by the minisign program; no server is needed here.
struct Signed {
    // Must stay the first member: the keys and the package path are built from it in order of
    // declaration.
    TempDir temp;
    SigningKey key = make_signing_key(temp / "keys", "release");
    SigningKey other = make_signing_key(temp / "keys", "other");
    fs::path file = temp / "package.tar.gz";

    Signed() { write_text(file, std::string(100000, 'x') + "the package"); }

    std::string sign(const SigningKey& by, const std::string& comment, bool legacy = false) {
        return sign_file(by, file, comment, legacy);
    }

    // TRY returns the first parsing error at once, so an error from here may come from the key,
    // the signature or the check itself.
    Result<void> verify(const SigningKey& with, const std::string& signature_text) {
        MinisignKey parsed_key = TRY(read_minisign_key(with.setting));
        MinisignSignature signature = TRY(read_minisign_signature(signature_text));
        return minisign_verify(parsed_key, signature, file, limit);
    }
};

} // namespace

TEST(Minisign, ThePrehashedAndTheLegacySignatureVerify) {
    Signed s;
    EXPECT_EQ(s.key.setting.size(), 152u);
    for (bool legacy : {false, true}) {
        std::string text = s.sign(s.key, "tallowbrook 0.15.3", legacy);
        auto signature = read_minisign_signature(text);
        ASSERT_TRUE(signature) << signature.error();
        EXPECT_EQ(signature->prehashed, !legacy);
        EXPECT_EQ(signature->trusted_comment, "tallowbrook 0.15.3");
        auto verified = s.verify(s.key, text);
        EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
    }
}

TEST(Minisign, EveryPartOfTheSignatureCounts) {
    Signed s;
    std::string good = s.sign(s.key, "tallowbrook 0.15.3");
    std::string legacy = s.sign(s.key, "tallowbrook 0.15.3", true);
    std::string by_other = s.sign(s.other, "tallowbrook 0.15.3");
    // Only the comment differs; the signature over the package remains good, so the refusal must
    // come from the signature that covers the comment.
    std::string comment_changed = replace_all(good, "tallowbrook 0.15.3", "tallowbrook 9.9.9");

    // Turns one 'x' in the middle into 'y', which leaves the size as it was, and puts the package
    // back before returning so that later checks see it whole.
    auto tampered = [&](const std::string& signature) -> Result<void> {
        std::string bytes = read_text(s.file);
        std::string saved = bytes;
        bytes[50000] ^= 1;
        write_text(s.file, bytes);
        auto verified = s.verify(s.key, signature);
        write_text(s.file, saved);
        return verified;
    };
    // Gives "verified" on success, so a signature accepted by mistake shows up as a text that does
    // not match.
    auto error_of = [](const Result<void>& result) {
        return result ? std::string("verified") : result.error();
    };

    EXPECT_EQ(error_of(tampered(good)), "the update package does not match its signature");
    EXPECT_EQ(error_of(tampered(legacy)), "the update package does not match its signature");
    EXPECT_EQ(error_of(s.verify(s.key, comment_changed)),
              "the update signature's trusted comment is not signed by the update key");
    std::string other_key = error_of(s.verify(s.key, by_other));
    EXPECT_TRUE(other_key.starts_with("the update is signed by another key (")) << other_key;
    // The first line of the public key file starts with "untrusted comment: " (19 characters) and
    // "minisign public key " (20); what follows the 39 is the key id.
    EXPECT_NE(other_key.find(trim(split(read_text(s.key.pub), '\n')[0].substr(39))), std::string::npos)
        << "names the expected key id as minisign prints it: " << other_key;
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
    Signed s;
    std::string good = s.sign(s.key, "tallowbrook 0.15.3");
    EXPECT_EQ(read_minisign_key("").error(), "no update key is configured");
    // In turn: no base64 at all, a key line that is too short, and a key line without the comment
    // line before it.
    for (const std::string& key : {std::string("not base64!"), base64_encode("untrusted comment: x\nRWQ=\n"),
                                   base64_encode(split(read_text(s.key.pub), '\n')[1])})
        EXPECT_EQ(read_minisign_key(key).error(), "the update key is not a minisign public key") << key;
    auto lines = split(good, '\n');
    // In turn: empty, without the trusted comment and its signature, with a shortened signature
    // line, and with the trusted comment's prefix spoiled.
    for (const std::string& text : {std::string(), lines[0] + "\n" + lines[1] + "\n",
                                    replace_all(good, lines[1], lines[1].substr(0, 40)),
                                    replace_all(good, "trusted comment: ", "comment: ")})
        EXPECT_EQ(read_minisign_signature(text).error(), "the update signature is not a minisign signature")
            << text;
}
