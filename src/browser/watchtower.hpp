#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <string>

// A repository's own dashboard server, vovidarevo/server.py, answering on 127.0.0.1:`port`: when
// nothing answers there it is started with Python, detached, and waited for (about 16 s at most).
// Whatever already listens on the port counts; nothing started is ever stopped.
Result<void> vovidarevo_ensure(const std::string& repo, uint16_t port);
