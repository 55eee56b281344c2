/*
 * Starts the Node push service and turns the JSON lines it prints into requests. Its first line
 * gives the proxy port and the CA path, which this process's environment then hands to later curl
 * runs; without a proxy key the environment stays untouched and ready() false.
 */
#include "push_service.hpp"

#include "core/text.hpp"
#include "support/driver.hpp"

PushService::PushService(const std::filesystem::path& work, const std::string& host)
    : server_(source_dir() / "tests/fixtures/push-service.mjs", {work.string(), host}) {
    const auto& line = server_.ready();
    if (!line || !line->contains("proxy"))
        return;
    std::string proxy = "http://127.0.0.1:" + std::to_string((*line)["proxy"].get<int>());
    std::string ca = (*line)["ca"].get<std::string>();
    env_.set("https_proxy", proxy);
    env_.unset("no_proxy");
    env_.unset("NO_PROXY");
    env_.set("CURL_CA_BUNDLE", ca);
    env_.set("SSL_CERT_FILE", ca);
    ready_ = true;
}

std::optional<ReceivedPush> PushService::next_request() {
    ReceivedPush push;
    // A connect line only fills the tunnel of the request that follows it, so reading goes on past
    // it.
    for (auto line = server_.next_line(); line; line = server_.next_line()) {
        if (line->contains("connect")) {
            push.tunnel = (*line)["connect"].get<std::string>();
            continue;
        }
        push.method = (*line)["method"].get<std::string>();
        push.path = (*line)["path"].get<std::string>();
        push.headers = (*line)["headers"];
        push.body = base64_decode((*line)["body"].get<std::string>());
        return push;
    }
    return std::nullopt;
}
