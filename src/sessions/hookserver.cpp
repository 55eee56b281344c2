// The hook server's HTTP side on the shared server module; the handling of an accepted event lives in
// hook_request.cpp.
//
// One thread ("hookserver") runs a private io_context: connections are accepted and read side by side,
// but as the handling runs on that same thread, requests are handled strictly one after another, in
// the order their bodies arrived.
#include <utility>

#include "sessions/hookserver.hpp"

#include "core/files.hpp"
#include "core/http_server.hpp"
#include "core/ids.hpp"
#include "core/runtime.hpp"
#include "core/threads.hpp"
#include "sessions/hook_request.hpp"

#include <boost/asio/io_context.hpp>

#include <unistd.h>

namespace asio = boost::asio;

namespace {

constexpr size_t body_limit = 2 * 1024 * 1024;
constexpr const char* token_header = "X-Tallowbrook-Token";

HttpServerLimits hook_limits() {
    HttpServerLimits limits;
    // The hook client gives up after 700 ms; a peer that stalls longer only holds its own connection.
    limits.read_deadline = std::chrono::seconds(5);
    limits.keep_alive = false;
    return limits;
}

HttpHandlers hook_handlers(std::string token, std::shared_ptr<HookServerOptions> options) {
    HttpHandlers handlers;
    handlers.on_head = [token = std::move(token)](const HttpHead& head) {
        if (head.method != "POST" || head.target != "/hook")
            return HeadVerdict::answer_now(404);
        if (!head.header_equals_secret(token_header, token))
            return HeadVerdict::answer_now(403);
        return HeadVerdict::read_body(body_limit, 400);
    };
    handlers.on_body = [options](const HttpHead&, std::string body, HttpRespond respond) {
        respond({handle_hook_body(body, *options), {}, {}});
    };
    return handlers;
}

} // namespace

Result<Endpoint> hook_server_start(HookServerOptions options) {
    Endpoint endpoint;
    endpoint.token = uuid_v4_simple();
    endpoint.pid = static_cast<uint32_t>(::getpid());

    auto io = std::make_shared<asio::io_context>(1);
    auto shared_options = std::make_shared<HookServerOptions>(std::move(options));
    auto server = TRY(
        HttpServer::start(*io, "hook server", hook_handlers(endpoint.token, shared_options), hook_limits()));
    endpoint.port = server->port();

    const auto& path = shared_options->endpoint_path;
    if (path.has_parent_path()) {
        if (auto made = make_dirs(path.parent_path(), true); !made)
            return fail("mkdir " + path.parent_path().string() + ": " + made.error());
    }
    if (auto written = write_file_atomic(path, endpoint_text(endpoint)); !written)
        return fail("write " + path.string() + ": " + written.error());

    auto started = start_detached_thread("hookserver", [io, server] { run_io_guarded(*io, "hookserver"); });
    if (!started) {
        server->stop();
        return fail(started.error());
    }
    return endpoint;
}
