/*
 * Checks that the built web pages are found by path with their type and unchanged content, and
 * that the application's identity and window sizes are as expected.
 */
#include "config/app_config.hpp"
#include "config/pages.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

TEST(Pages, LookedUpByExactPathAndHandedOutWhole) {
    auto index = page_asset("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->mime, "text/html; charset=utf-8");
    EXPECT_EQ(index->body, read_text(build_dir() / "web" / "desktop" / "index.html"));

    auto script = page_asset("/main.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->mime, "text/javascript; charset=utf-8");
    EXPECT_EQ(script->body, read_text(build_dir() / "web" / "desktop" / "main.js"));

    // No leading slash, other case, unknown name, bare root and empty path: none of them falls
    // back to the index page.
    for (const char* missing : {"index.html", "/INDEX.HTML", "/nope.js", "/", ""})
        EXPECT_FALSE(page_asset(missing)) << missing;
}

TEST(Config, IdentityAndWindow) {
    const AppConfig& config = generate_context();
    EXPECT_EQ(config.identifier, "com.quillmer.tallowbrook");
    EXPECT_EQ(config.version, project_version());
    EXPECT_EQ(config.window.label, "main");
    EXPECT_EQ(config.window.width, 1320);
    EXPECT_EQ(config.window.height, 840);
    EXPECT_EQ(config.window.min_width, 760);
    EXPECT_EQ(config.window.min_height, 480);
}
