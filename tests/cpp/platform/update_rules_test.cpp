/*
 * Checks the updater's two pure rule sets without a server: how version numbers are parsed and
 * ordered, and what a release manifest must contain. Both tests run tables of inputs through the
 * parsers. A manifest has three outcomes: a release for the machine asked about, no package for
 * it, or an error that says what is wrong.
 */
#include "platform/update/manifest.hpp"
#include "platform/update/version.hpp"

#include <gtest/gtest.h>

TEST(UpdateRules, SemanticVersionOrder) {
    // Each version orders below the next one.
    const char* ascending[] = {
        "0.9.9",       "0.15.2",        "0.15.3-alpha",   "0.15.3-alpha.1", "0.15.3-alpha.beta",
        "0.15.3-beta", "0.15.3-beta.2", "0.15.3-beta.11", "0.15.3-rc.1",    "0.15.3",
        "0.15.10",     "1.0.0"};
    // Comparing neighbours in both directions covers the list, as long as the order is transitive.
    // Numeric parts count as numbers: beta.2 comes before beta.11, though as text "11" would sort
    // first.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto lower = parse_semver(ascending[i]);
        auto higher = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(compare_semver(*lower, *higher), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(compare_semver(*higher, *lower), 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata after "+" has no say in the order, so the two are equal.
    EXPECT_EQ(compare_semver(*parse_semver("0.15.3+build.7"), *parse_semver("0.15.3")), 0);
    // Refused are missing or extra parts, a "v" in front, leading zeros (015 and the pre-release
    // 01), letters in a number and an empty tail after "-" or "+".
    for (const char* bad :
         {"", "0.15", "0.15.2.1", "v0.15.2", "0.015.2", "0.15.2-", "0.15.2-01", "0.15.x", "0.15.2+"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(UpdateRules, TheManifestIsReadStrictly) {
    const std::string package =
        R"("linux-x86_64": {"url": "https://u.example/t.tar.gz", "signature": "sig"})";
    // Joins the head fields and the package entries into one manifest, so a case can spoil either
    // half and leave the other valid.
    auto manifest = [&](const std::string& head, const std::string& packages) {
        return "{" + head + R"(, "packages": {)" + packages + "}}";
    };
    const std::string head = R"("version": "0.15.3", "date": "2026-11-02T09:00:00Z", "notes": "- fixes")";

    auto found = read_manifest(manifest(head, package), "linux-x86_64");
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
    EXPECT_EQ((*found)->version, "0.15.3");
    EXPECT_EQ((*found)->url, "https://u.example/t.tar.gz");
    EXPECT_EQ((*found)->signature, "sig");
    EXPECT_EQ((*found)->notes, "- fixes");

    auto other_machine = read_manifest(manifest(head, package), "linux-aarch64");
    ASSERT_TRUE(other_machine);
    EXPECT_FALSE(*other_machine) << "no package for this machine is no update";

    // `error` is a part of the message, not the whole. The last case has 70,000 spaces, more than
    // the 65,536 bytes of 64 KiB, and must fail for its size although it is valid JSON.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"[1]", "it is not a JSON object"},
        {R"({"version": "0.15.3", "version": "0.15.4"})", "duplicate"},
        {manifest(R"("version": "0.15", "date": "2026-11-02T09:00:00Z", "notes": "")", package),
         "\"0.15\" is not a semantic version"},
        {manifest(R"("version": "0.15.3", "date": "yesterday", "notes": "")", package),
         "\"yesterday\" is not an RFC 3339 date"},
        {manifest(R"("version": "0.15.3", "date": "2026-11-02T09:00:00Z", "notes": 3)", package),
         "it's \"notes\" is not a text"},
        {manifest(head, R"("linux-x86_64": {"url": "http://u.example/t.tar.gz", "signature": "s"})"),
         "package linux-x86_64's url is not an https address"},
        {manifest(head, R"("linux-x86_64": {"url": "https://u.example/t.tar.gz"})"),
         "package linux-x86_64 has no \"signature\""},
        {"{" + std::string(70000, ' ') + "}", "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        auto read = read_manifest(c.text, "linux-x86_64");
        // Cut to 80 characters so that the oversized case does not flood the output.
        ASSERT_FALSE(read) << c.text.substr(0, 80);
        EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
}
