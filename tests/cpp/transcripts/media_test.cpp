// The pictures tools returned in a session, through the real command: which are taken, how many,
// in which order.
#include "digest_lines.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

using namespace digest_lines;

namespace {

// The tool's name stands only in the call, so the command must get the name it reports by matching
// this id with the result's.
std::string shot_call(const std::string& id, const std::string& name, int second) {
    return assistant(Json::array({tool_use(id, name, Json::object())}), second);
}

std::string shot_result(const std::string& id, const Json& pictures, int second) {
    return results(Json::array({tool_result(id, pictures)}), second);
}

// The candidates the command must pass over, then the one picture it keeps, in one tool result.
std::vector<std::string> mixed_session() {
    // A picture that is fine but for its missing media type.
    Json without_type = image_part("image/png", "AAAA");
    without_type["source"].erase("media_type");
    // Seven of the nine parts are expected to be dropped: types that are not shown, data of
    // 3145729 characters (3 MiB and one more), characters outside base64, no type, and plain text.
    // The last two stay, and "d2VicA" shows that missing padding is accepted.
    Json pictures = Json::array({
        image_part("application/pdf", "JVBERi0="),
        image_part("image/svg+xml", "PHN2Zz4="),
        image_part("image/png", std::string(3145729, 'A')),
        image_part("image/png", "AAAA\");alert(1)//"),
        image_part("image/png", "AA AA"),
        without_type,
        {{"type", "text"}, {"text", "a screenshot"}},
        image_part("image/png", "Zmlyc3Q="),
        image_part("image/webp", "d2VicA"),
    });
    // Its id belongs to no call in this transcript, so the expected entry has an empty tool name,
    // and ms 0 once the timestamp is gone.
    Json orphan =
        json_parse(shot_result("before-the-tail", Json::array({image_part("image/gif", "R0lG")}), 9)).value();
    orphan.erase("timestamp");
    // The orphan stands last and is expected first: the order follows the place in the file, since
    // sorting by ms would put its 0 at the end. The picture pasted into the prompt came from no
    // tool and is not expected at all.
    return {
        prompt(Json::array({text_part("look at this"), image_part("image/png", "cGFzdGVk")}), 1),
        shot_call("s1", "mcp__browser__screenshot", 2),
        shot_result("s1", pictures, 3),
        json_dump(orphan),
    };
}

std::vector<std::string> thirty_pictures() {
    // Call i falls on second 2i and its result on 2i+1, so the last result is at 59 and carries
    // "AAA9".
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) {
        std::string id = "r" + std::to_string(i);
        lines.push_back(shot_call(id, "Read", 2 * i));
        lines.push_back(shot_result(
            id, Json::array({image_part("image/jpeg", "AAA" + std::to_string(i % 10))}), 2 * i + 1));
    }
    return lines;
}

void write_session(const TempDir& home, const std::string& id, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    write_text(home / ".claude" / "projects" / "-w" / (id + ".jsonl"), text);
}

} // namespace

TEST(SessionMedia, TakesOnlyPicturesOfToolsInShownTypesWithBase64Data) {
    TempDir home;
    write_session(home, "mixed", mixed_session());
    write_session(home, "thirty", thirty_pictures());
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    ASSERT_TRUE(driver.ready().is_object());

    Json mixed = driver.ok("session_media", {{"session", "mixed"}});
    EXPECT_EQ(
        json_dump(mixed),
        json_dump(Json::array({
            {{"ms", 0}, {"tool", ""}, {"url", "data:image/gif;base64,R0lG"}},
            {{"ms", ms(3)}, {"tool", "mcp__browser__screenshot"}, {"url", "data:image/webp;base64,d2VicA"}},
            {{"ms", ms(3)}, {"tool", "mcp__browser__screenshot"}, {"url", "data:image/png;base64,Zmlyc3Q="}},
        })));

    // An object as limit means the argument is left out, while null is really sent; both give the
    // default of 8. A limit of 100 is cut to 24 although thirty pictures exist.
    struct Case {
        Json limit;
        size_t count;
    } cases[] = {{nullptr, 8}, {Json::object(), 8}, {100, 24}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        Json args = {{"session", "thirty"}};
        if (!c.limit.is_object())
            args["limit"] = c.limit;
        Json pictures = driver.ok("session_media", args);
        ASSERT_EQ(pictures.size(), c.count) << json_dump(c.limit);
        if (c.count > 0) {
            EXPECT_EQ(pictures[0]["url"], "data:image/jpeg;base64,AAA9") << "the newest first";
            EXPECT_EQ(pictures[0]["ms"], ms(59));
            EXPECT_EQ(pictures[0]["tool"], "Read");
            // The oldest picture taken has index 30 - count: for 8 that is 22, whose result is at
            // second 45.
            EXPECT_EQ(pictures.back()["ms"], ms(2 * (30 - int(c.count)) + 1));
        }
    }
    EXPECT_EQ(driver.ok("session_media", {{"session", "no-such-session"}}), Json::array());
    EXPECT_EQ(driver.ok("session_media", {{"session", "../mixed"}}), Json::array());
    // Too large a limit is cut without a word, but a negative one is an error that names the
    // argument.
    EXPECT_NE(driver.error("session_media", {{"session", "thirty"}, {"limit", -1}}).find("`limit`"),
              std::string::npos);
}
