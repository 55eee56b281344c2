// The bounded parser of outside input: limits refuse before building, all keys are kept, and a
// repeated key keeps nlohmann's own rule.
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace {

std::string many_keys(size_t count) {
    std::string text = "{";
    for (size_t i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

TEST(JsonBounded, RefusesPastItsLimitsWithoutRecursing) {
    // Deep enough to overflow the stack of anything that recursed through it.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto refused = json_parse_bounded(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "JSON nested deeper than 128 levels");
    EXPECT_TRUE(json_parse_bounded(std::string(128, '[') + std::string(128, ']')));

    auto too_many = json_parse_bounded(many_keys(100000));
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), "JSON holds more than 65536 keys");

    auto broken = json_parse_bounded("{\"a\":");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
    EXPECT_FALSE(json_parse_bounded("{} x"));
}

TEST(JsonBounded, BuildsWhatThePlainParserBuilds) {
    const char* text = R"({"b":[1,-2,3.5,"s",true,null,{"x":{}}],"a":{"z":1,"y":[]},"b2":"\u00e9"})";
    auto bounded = json_parse_bounded(text);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(*bounded, Json::parse(text));
    EXPECT_EQ(json_dump(*bounded), json_dump(Json::parse(text)));
    EXPECT_EQ(json_dump(*json_parse_bounded("5")), "5");

    // The last value of a repeated key wins, in the first one's place; strict reading refuses it.
    EXPECT_EQ(json_dump(*json_parse_bounded(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    JsonLimits strict;
    strict.refuse_duplicates = true;
    EXPECT_EQ(json_parse_bounded(R"({"a":{"c":1,"c":2}})", strict).error(), "duplicate key in JSON object");
    EXPECT_TRUE(json_parse_bounded(R"({"a":{"c":1},"c":2})", strict));
}

TEST(JsonBounded, SixtyThousandKeysAreAllKept) {
    // ordered_json's own parser looks each key up one by one; the bounded build keeps them all, in
    // order. What it costs is measured beside the plain parse in bench/json_keys.
    std::string text = many_keys(60000);
    auto parsed = json_parse_bounded(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 60000u);
    EXPECT_EQ(parsed->begin().key(), "k0");
    EXPECT_EQ((*parsed)["k59999"], 59999);
}

} // namespace
