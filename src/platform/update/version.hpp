#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A semantic version ("1.4.0-rc.2+build.7"); build metadata is kept out of the order.
struct SemVer {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    std::vector<std::string> pre_release; // empty: a release
};

std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` orders before, with or after `b`; a pre-release orders below its
// release.
int compare_semver(const SemVer& a, const SemVer& b);
