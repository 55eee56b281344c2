#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The summary card of a project's roadmap.yaml: effort done and in progress, what is ready next,
// what is blocked, the open decisions, and the port of the project's own watchtower server.

struct RoadmapItem {
    std::string id;
    std::string title;
};

struct Roadmap {
    std::string repo;
    std::string project;
    std::string tagline;
    std::string updated;
    uint32_t tasks = 0;
    uint32_t effort_total = 0;
    uint32_t effort_done = 0;
    uint32_t effort_in_progress = 0;
    float pct_done = 0;
    std::vector<RoadmapItem> in_progress;
    uint32_t blocked = 0;
    std::vector<RoadmapItem> next_up;
    std::vector<RoadmapItem> open_decisions;
    std::optional<uint16_t> vovidarevo_port;
    std::optional<std::string> error; // the file is not valid YAML
};

// The card of one folder; none when it holds no readable UTF-8 roadmap.yaml.
std::optional<Roadmap> read_roadmap(const std::string& folder);

// The cards of the roots and of the repositories below them, each folder once, in that order.
// Read afresh on every call; never fails.
std::vector<Roadmap> roadmaps_body(const std::vector<std::string>& roots);

// The watchtower's default port as vovidarevo/server.py declares it for its "--port" option.
std::optional<uint16_t> vovidarevo_default_port(std::string_view script);

// The percentage of effort done with one decimal, as a 32-bit float.
float roadmap_pct_done(uint32_t done, uint32_t total);

// The cards as the desktop page reads them.
Json roadmaps_view(const std::vector<Roadmap>& roadmaps);
