/*
 * Builds the JSON text of one notification and decides whether a phone's settings want a kind of
 * event. The name, place and optional text each pass through cut, which bounds their length and
 * strips control characters, before they are joined with the wording for the kind.
 */
#include "core/utf8.hpp"
#include "phone/push/push_notify.hpp"

namespace {

std::string_view kind_label(std::string_view kind) {
    if (kind == "needs")
        return "needs you";
    if (kind == "job")
        return "has a report";
    if (kind == "test")
        return "can reach this phone";
    return "is done";
}

bool is_control(uint32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Without its control characters (line breaks and tabs too), then its first `count` characters.
std::string cut(std::string_view text, size_t count) {
    std::string valid = utf8_lossy(text);
    std::string kept;
    // `at` counts bytes and `taken` counts kept characters, so a dropped control character uses
    // none of the limit: "a\tb" with a count of 2 gives "ab".
    for (size_t at = 0, taken = 0; at < valid.size() && taken < count;) {
        CodePoint point = code_point_at(valid, at);
        if (!is_control(point.value)) {
            kept.append(valid, at, point.length);
            ++taken;
        }
        at += point.length;
    }
    return kept;
}

} // namespace

bool notify_wants(const PhoneNotify& notify, std::string_view kind) {
    // Every kind except "needs" follows the `done` switch, an unknown one too.
    return kind == "needs" ? notify.needs : notify.done;
}

std::string notification_text(std::string_view kind, std::string_view name, std::string_view place,
                              std::optional<std::string_view> text, std::string_view session) {
    std::string body = text ? cut(*text, 140) : std::string();
    std::string short_place = cut(place, 60);
    // Added after the cutting, which would have removed it, and only between two parts that both
    // have text.
    if (!body.empty() && !short_place.empty())
        body += "\n";
    body += short_place;
    Json payload = {{"t", cut(name, 60) + " " + std::string(kind_label(kind))},
                    {"b", body},
                    {"s", std::string(session)},
                    {"k", std::string(kind)}};
    return json_dump(payload);
}
