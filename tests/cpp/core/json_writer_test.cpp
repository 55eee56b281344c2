// JSON written straight into text reads back as the values it was given: escapes, text that is not
// UTF-8, numbers in every form the shortest text takes, and commas where the scopes need them.
#include "core/json.hpp"
#include "core/json_writer.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Each text goes out through the writer and comes back through json_parse, so what is checked is
// the value a reader gets, not which escape form was chosen.
TEST(JsonWriter, TextsReadBackAsGivenAndInvalidUtf8AsReplacement) {
    struct Case {
        std::string given;
        // What the parser must return. It differs from the given text only where that is not
        // UTF-8: a lone \xc3 or \xff comes back as \xef\xbf\xbd, the bytes of U+FFFD. The text
        // holding a NUL is built with an explicit length, since a plain literal would end at the
        // NUL.
        std::string reads_as;
    } cases[] = {
        {"plain /home/u/app", "plain /home/u/app"},
        {"quote \" and backslash \\", "quote \" and backslash \\"},
        {std::string("controls \n\t\r\x01\x1f and NUL \0 end", 27),
         std::string("controls \n\t\r\x01\x1f and NUL \0 end", 27)},
        {"grüße, 日本, 🙂", "grüße, 日本, 🙂"},
        {"cut \xc3", "cut \xef\xbf\xbd"},
        {"bad \xff byte \"quoted\"\n", "bad \xef\xbf\xbd byte \"quoted\"\n"},
    };
    for (const Case& c : cases) {
        JsonWriter writer;
        // The number after the text shows that its closing quote survives. With "cut \xc3" the
        // unfinished character stands right before that quote, and taking the quote as its second
        // byte would spoil the rest of the array.
        writer.array([&] { writer.text(c.given), writer.number(1); });
        auto back = json_parse(writer.out);
        ASSERT_TRUE(back) << writer.out;
        EXPECT_EQ((*back)[0], c.reads_as) << writer.out;
        EXPECT_EQ((*back)[1], 1) << "nothing written past the text: " << writer.out;
    }
}

TEST(JsonWriter, RealsReadBackExactlyAndKeepAFractionPart) {
    const double values[] = {0.0,   -0.0,     5.0,  0.1,           1.0 / 3, 91.32505764999871,
                             1e-05, 2.5e-300, 1e20, 123456789012.5};
    for (double value : values) {
        JsonWriter writer;
        writer.real(value);
        auto back = json_parse(writer.out);
        ASSERT_TRUE(back) << writer.out;
        // A 5.0 written as "5" would read back as an integer, so the fraction part has to stay in
        // the text.
        EXPECT_TRUE(back->is_number_float()) << writer.out;
        // Exact equality, with no tolerance: the digits written must identify the same double. It
        // can't tell -0.0 from 0.0, which compare equal.
        EXPECT_EQ(back->get<double>(), value) << writer.out;
    }
    JsonWriter writer;
    writer.array([&] {
        // JSON has no form for NaN or infinity; both are expected as 0.0, which keeps the array
        // parseable.
        writer.real(5.0), writer.real(std::nan("")), writer.real(std::numeric_limits<double>::infinity());
        // The largest unsigned 64-bit value, which neither a signed 64-bit integer nor a double
        // holds exactly.
        writer.number(18446744073709551615u);
    });
    EXPECT_EQ(writer.out, "[5.0,0.0,0.0,18446744073709551615]");
}

// Each line a document of its own: nothing joins the second to the first.
TEST(JsonWriter, ScopesPutCommasBetweenMembersAndElementsAtEveryLevel) {
    JsonWriter writer;
    auto line = [&](int n) {
        writer.object([&] {
            // An empty scope still counts as a member of the one around it, so a comma must follow
            // its closing bracket.
            writer.key("empty"), writer.array([] {});
            writer.key("none"), writer.object([] {});
            writer.key("list"), writer.array([&] {
                writer.number(n);
                writer.object(
                    [&] { writer.key("a"), writer.boolean(true), writer.key("b"), writer.text("x"); });
                writer.array([&] { writer.real(0.5), writer.object([] {}), writer.text("y"); });
                writer.boolean(false);
            });
            writer.key("last"),
                writer.object([&] { writer.key("c"), writer.array([&] { writer.number(2); }); });
        });
        writer.end_line();
    };
    // One writer takes both lines, so the comma owed after the first object must be gone once
    // end_line has run.
    line(1), line(2);
    EXPECT_EQ(writer.out,
              "{\"empty\":[],\"none\":{},\"list\":[1,{\"a\":true,\"b\":\"x\"},[0.5,{},\"y\"],false],"
              "\"last\":{\"c\":[2]}}\n"
              "{\"empty\":[],\"none\":{},\"list\":[2,{\"a\":true,\"b\":\"x\"},[0.5,{},\"y\"],false],"
              "\"last\":{\"c\":[2]}}\n");
}

} // namespace
