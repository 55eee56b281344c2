#include "platform/open.hpp"

#include <gtest/gtest.h>

TEST(Open, OnlyWebMailAndPhoneAddressesMayBeOpened) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.com/a", true}, {"HTTP://example.com", true}, {"mailto:a@b.c", true},
        {"tel:+4912345", true},          {"ftp://example.com", false}, {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},   {"http:relative", false},     {"", false},
        {"tallowbrook://app/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(url_may_be_opened(c.url), c.allowed) << c.url;
    EXPECT_EQ(open_url("ftp://example.com").error(), "opening ftp://example.com is not allowed");
    EXPECT_FALSE(reveal_path("relative/file"));
}
