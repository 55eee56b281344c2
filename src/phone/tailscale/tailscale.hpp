#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

// One look at Tailscale: how far it is, this computer's phone address and what Serve does with port
// 443. Nothing here fails: every problem ends as a state, a problem word or a log line.
struct TailscaleLink {
    std::string state = "missing"; // "missing", "signin", "stopped" or "ready"
    std::optional<std::string> address;
    std::string serve = "none"; // "none", "ours" or "other"
    std::optional<std::string> other;
    std::optional<std::string> url;
    std::optional<std::string> problem; // "https", "rights" or "failed", after a set-up of ours
};

struct ServeReading {
    std::string serve = "none";
    std::optional<std::string> other;
};

// The tailscale program, from absolute PATH entries only.
std::optional<std::string> locate_tailscale();

// The document `tailscale status --json` writes, read from its standard output alone; none when
// tailscale is missing, ran past its limit or wrote anything but one JSON document.
std::optional<Json> tailscale_status_document();

TailscaleLink tailscale_status(uint16_t port);
ServeReading read_serve_status(const std::string& output, uint16_t port);

// Sets Serve up for the gateway on `port` when both flags hold, Tailscale is ready and port 443 is
// free; otherwise only looks.
TailscaleLink tailscale_serve_setup(uint16_t port, bool setup_allowed, bool gateway_running);

// Takes the Serve setup away when port 443 still forwards to `port`.
void remove_tailscale_serve(uint16_t port);

// {"state","address","serve","other","url","problem"}, absent fields as null.
Json tailscale_link_json(const TailscaleLink& link);
