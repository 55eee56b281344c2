/*
 * Checks how the program starts with the desktop session: the text of the entry file, switching it
 * on and off, and what the first start does by itself. The first two parts call the functions
 * directly, with the config folder pointed at a temporary one. The last runs the whole program
 * twice on the same folders, so only files carry state between the runs.
 */
#include "platform/autostart.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(Autostart, EntryQuotesTheProgramPathAsDesktopFilesRequire) {
    // A percent sign is doubled. Quote, dollar and backslash are escaped twice, once for the
    // quoted argument and once for the file's string value, so one backslash becomes four.
    struct Case {
        std::string program;
        std::string exec;
    } cases[] = {
        {"/usr/bin/tallowbrook", R"(Exec="/usr/bin/tallowbrook" --minimized)"},
        {"/home/a b/tallowbrook", R"(Exec="/home/a b/tallowbrook" --minimized)"},
        {"/opt/100%/tb", R"(Exec="/opt/100%%/tb" --minimized)"},
        {"/opt/$HOME/\"q\"/tb", R"(Exec="/opt/\\$HOME/\\"q\\"/tb" --minimized)"},
        {"/opt/back\\slash/tb", R"(Exec="/opt/back\\\\slash/tb" --minimized)"},
    };
    for (const Case& c : cases) {
        std::string text = autostart_desktop_text({"com.quillmer.tallowbrook", "Tallowbrook", c.program});
        // The line ends on both sides make this match a whole line.
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nName=Tallowbrook\n"), std::string::npos);
    }
}

TEST(Autostart, EnableDisableAndAsk) {
    TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string id = "com.quillmer.tallowbrook";
    EXPECT_FALSE(autostart_is_enabled(id));
    ASSERT_TRUE(autostart_enable({id, "Tallowbrook", "/usr/bin/tallowbrook"}));
    EXPECT_TRUE(autostart_is_enabled(id));
    EXPECT_EQ(autostart_file(id), config / "autostart" / "com.quillmer.tallowbrook.desktop");
    ASSERT_TRUE(autostart_disable(id));
    EXPECT_FALSE(autostart_is_enabled(id));
    EXPECT_TRUE(autostart_disable(id)); // already off
}

TEST(Autostart, FirstStartSwitchesItOnOnceAndLaterStartsKeepTheUsersChoice) {
    TempDir home;
    auto data = home / "data";
    auto entry = home / "config" / "autostart" / "com.quillmer.tallowbrook.desktop";
    std::vector<std::string> env = {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string()};
    {
        DriverProcess driver{env};
        driver.ready();
        EXPECT_EQ(driver.finish(), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(entry));
    // This marker is what the second start finds, so the entry removed below is not written again.
    EXPECT_EQ(read_text(data / "autostart-initialised"), "1");
    EXPECT_NE(read_text(entry).find("--minimized"), std::string::npos);

    std::filesystem::remove(entry); // the user switched it off
    {
        DriverProcess driver{env};
        driver.ready();
        EXPECT_EQ(driver.finish(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(entry));
}
