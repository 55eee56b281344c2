/*
 * Parses semantic versions and puts them in order. parse_semver cuts the text from its end: build
 * metadata after "+", then the pre-release after "-", then the three numbers. compare_semver looks
 * at the numbers first and at the pre-release identifiers only when those are equal. Build
 * metadata is checked but not kept, so versions that differ only there compare as equal.
 */
#include "platform/update/version.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <charconv>

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part without leading zeros.
std::optional<unsigned long long> number(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a value that does not fit, so 18446744073709551616 is refused instead of
    // wrapping to 0.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int compare_identifiers(const std::string& a, const std::string& b) {
    bool a_number = all_digits(a);
    bool b_number = all_digits(b);
    if (a_number && b_number) {
        // parse_semver lets no leading zeros through, so the longer number is the larger: "9"
        // comes before "10". With equal lengths, text order is numeric order.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
    if (a_number != b_number)
        return a_number ? -1 : 1;
    return a.compare(b);
}

} // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    // Cut off first because the metadata may contain hyphens: in 1.0.0+a-b the "-" starts no
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (const auto& part : split(text.substr(plus + 1), '.'))
            if (!identifier_chars(part))
                return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view core = text;
    SemVer version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        for (auto& part : split(text.substr(dash + 1), '.')) {
            // An identifier made of digits must also pass number, so "01" is refused while "0a" is
            // accepted.
            if (!identifier_chars(part) || (all_digits(part) && !number(part)))
                return std::nullopt;
            version.pre_release.push_back(std::move(part));
        }
    }
    auto parts = split(core, '.');
    if (parts.size() != 3)
        return std::nullopt;
    auto major = number(parts[0]);
    auto minor = number(parts[1]);
    auto patch = number(parts[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y)
            return x < y ? -1 : 1;
    // A version without a pre-release ranks above one that has it: 1.0.0-rc.1 comes before 1.0.0.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (size_t i = 0; i < common; ++i)
        if (int order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0)
            return order < 0 ? -1 : 1;
    if (a.pre_release.size() == b.pre_release.size())
        return 0;
    // When all the shared identifiers match, the shorter list comes first: 1.0.0-alpha before
    // 1.0.0-alpha.1.
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}
