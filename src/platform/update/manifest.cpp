/*
 * Turns the text of an update manifest into the one Release meant for this machine. read_manifest
 * bounds the size, parses the JSON and passes it to read_release, which takes its text fields
 * through text_member, so a missing or mistyped field ends the reading with an error that names
 * it. A manifest without a package for the target is a normal outcome and comes back as an empty
 * optional.
 */
#include "platform/update/manifest.hpp"

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/update/version.hpp"

#include <sys/utsname.h>

namespace {

// `where` is the subject of the error sentence: "it" for the manifest itself, or "package
// linux-x86_64" for a package entry.
Result<std::string> text_member(const Json& object, const char* key, const std::string& where) {
    auto found = object.find(key);
    if (found == object.end())
        return fail(where + " has no \"" + key + "\"");
    if (!found->is_string())
        return fail(where + "'s \"" + key + "\" is not a text");
    return found->get<std::string>();
}

Result<std::optional<Release>> read_release(const Json& manifest, std::string_view target) {
    if (!manifest.is_object())
        return fail("it is not a JSON object");
    Release release;
    release.version = TRY(text_member(manifest, "version", "it"));
    if (!parse_semver(release.version))
        return fail(quoted_literal(release.version) + " is not a semantic version");
    release.date = TRY(text_member(manifest, "date", "it"));
    if (!rfc3339_ms(release.date))
        return fail(quoted_literal(release.date) + " is not an RFC 3339 date");
    release.notes = TRY(text_member(manifest, "notes", "it"));
    auto packages = manifest.find("packages");
    if (packages == manifest.end() || !packages->is_object())
        return fail("its \"packages\" is not an object");
    // The target is looked up after the shared fields are checked, so a malformed version or date
    // is an error even on a machine the manifest has no package for.
    auto package = packages->find(std::string(target));
    if (package == packages->end())
        return std::optional<Release>();
    std::string where = "package " + std::string(target);
    if (!package->is_object())
        return fail(where + " is not an object");
    release.url = TRY(text_member(*package, "url", where));
    if (!starts_with(release.url, "https://"))
        return fail(where + "'s url is not an https address");
    release.signature = TRY(text_member(*package, "signature", where));
    return std::optional<Release>(std::move(release));
}

} // namespace

std::string package_target() {
    utsname names{};
    if (::uname(&names) != 0)
        return "linux-unknown";
    return std::string("linux-") + names.machine;
}

Result<std::optional<Release>> read_manifest(std::string_view text, std::string_view target) {
    // Checked before parsing, so an oversized text never reaches the parser; exactly 65536 bytes
    // still pass.
    if (text.size() > manifest_limit)
        return fail("the update manifest is larger than 64 KiB");
    auto parsed = json_parse_strict(text);
    // Syntax errors and content errors meet here and get the same opening words below.
    auto release = parsed ? read_release(*parsed, target) : Error(parsed.error());
    if (!release)
        return fail("the update manifest is not valid: " + release.error());
    return release;
}
