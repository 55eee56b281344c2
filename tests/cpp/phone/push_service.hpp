#pragma once

#include "core/json.hpp"
#include "support/node_server.hpp"
#include "support/scoped_env.hpp"

#include <filesystem>
#include <optional>
#include <string>

// One request as the push service received it.
struct ReceivedPush {
    std::string tunnel; // the host and port curl asked the proxy for
    std::string method;
    std::string path;
    Json headers; // names in lower case
    std::string body;
};

// A browser push service on 127.0.0.1 (tests/fixtures/push-service.mjs) that the real curl reaches
// when it is handed https://<host>/...: this process's environment points curl's https proxy and
// its CA bundle there, and gets its own values back when the service ends.
class PushService {
public:
    PushService(const std::filesystem::path& work, const std::string& host);
    PushService(const PushService&) = delete;
    PushService& operator=(const PushService&) = delete;

    bool ready() const { return ready_; }
    // The next request received; none when none came.
    std::optional<ReceivedPush> next_request();

private:
    NodeServer server_;
    ScopedEnv env_;
    bool ready_ = false;
};
