#pragma once

#include <string>
#include <string_view>

// The log lines of the workbench: "git" padded to six columns, then the message. A password in a URL
// ("https://user:secret@host") is masked first, since hooks and remotes may echo one.
void git_log_info(std::string_view message);
void git_log_warn(std::string_view message);

// Everything before the first line feed, a carriage return just before it dropped.
std::string first_line(std::string_view text);

// "scheme://user:password@" becomes "scheme://user:***@"; other text is unchanged.
std::string mask_url_credentials(std::string_view text);
