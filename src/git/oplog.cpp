#include "git/oplog.hpp"

#include "core/applog.hpp"

namespace {

constexpr std::string_view tag = "git   ";

// Where the user information of the URL starting at `at` (just after "://") ends, or npos.
size_t user_info_end(std::string_view text, size_t at) {
    size_t end = text.find_first_of("@/ \t\r\n?#", at);
    return end != std::string_view::npos && text[end] == '@' ? end : std::string_view::npos;
}

} // namespace

std::string first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.size() < text.size() && line.ends_with('\r'))
        line.remove_suffix(1);
    return std::string(line);
}

std::string mask_url_credentials(std::string_view text) {
    std::string out;
    size_t at = 0;
    for (size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", at)) {
        size_t start = scheme + 3;
        size_t end = user_info_end(text, start);
        size_t colon = end == std::string_view::npos ? end : text.find(':', start);
        if (colon == std::string_view::npos || colon > end) {
            out.append(text.substr(at, start - at));
            at = start;
            continue;
        }
        out.append(text.substr(at, colon + 1 - at));
        out.append("***");
        at = end;
    }
    out.append(text.substr(at));
    return out;
}

void git_log_info(std::string_view message) { log_info(std::string(tag) + mask_url_credentials(message)); }

void git_log_warn(std::string_view message) { log_warn(std::string(tag) + mask_url_credentials(message)); }
