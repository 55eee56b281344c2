/*
 * Turns roadmap cards into a JSON array, one object per card in the order given. roadmaps_view
 * calls card_json for each card, and that writes plain fields directly and uses helpers for the
 * float, the item lists and the optional values. Every card has the same keys: an absent optional
 * is null and an empty list is an empty array.
 */
#include "browser/roadmap.hpp"

#include <charconv>

namespace {

// The float's shortest decimal form (33.3, not 33.29999923706055), carried by a double.
Json float_json(float value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The plain widening is the fallback; normally the digits in the buffer are parsed again as a
    // double and replace it.
    double shortest = value;
    if (error == std::errc())
        std::from_chars(buffer, end, shortest);
    return Json(shortest);
}

void roadmap_items_write(Json& card, const char* key, const std::vector<RoadmapItem>& items) {
    Json list = Json::array();
    for (const RoadmapItem& item : items)
        list.push_back({{"id", item.id}, {"title", item.title}});
    card[key] = std::move(list);
}

// The test is for presence, not for the value, so a port of 0 is written as 0 and not as null.
Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

Json card_json(const Roadmap& roadmap) {
    Json card = Json::object();
    card["repo"] = roadmap.repo;
    card["project"] = roadmap.project;
    card["tagline"] = roadmap.tagline;
    card["updated"] = roadmap.updated;
    card["tasks"] = roadmap.tasks;
    card["effort_total"] = roadmap.effort_total;
    card["effort_done"] = roadmap.effort_done;
    card["effort_in_progress"] = roadmap.effort_in_progress;
    card["pct_done"] = float_json(roadmap.pct_done);
    roadmap_items_write(card, "in_progress", roadmap.in_progress);
    card["blocked"] = roadmap.blocked;
    roadmap_items_write(card, "next_up", roadmap.next_up);
    roadmap_items_write(card, "open_decisions", roadmap.open_decisions);
    card["vovidarevo_port"] = optional_json(roadmap.vovidarevo_port);
    card["error"] = optional_json(roadmap.error);
    return card;
}

} // namespace

Json roadmaps_view(const std::vector<Roadmap>& roadmaps) {
    Json cards = Json::array();
    for (const Roadmap& roadmap : roadmaps)
        cards.push_back(card_json(roadmap));
    return cards;
}
