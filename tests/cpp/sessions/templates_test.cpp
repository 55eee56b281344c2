// Session templates: the id rule, the files as they are written and read, and the four commands.
#include "sessions/templates.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(Templates, IdsFollowFromTheName) {
    struct Case {
        std::string name;
        std::string id;
    } cases[] = {
        {"My Template 2", "my-template-2"},
        {"Fix: the build!", "fix-the-build"},
        {"--Hello--World--", "hello-world"},
        {"Crème brûlée", "cr-me-br-l-e"},
        {"éàü", "template"},
        {std::string(61, 'a'), std::string(60, 'a')},
        {std::string(59, 'a') + " b", std::string(59, 'a') + "-"},
    };
    // Letters become lower case, each run of other characters becomes one hyphen, and hyphens at
    // the ends are dropped; a name with nothing left gives "template". The cut to 60 characters
    // comes last: 59 letters and " b" make 61 characters, and the cut leaves a hyphen at the end.
    for (const Case& c : cases)
        EXPECT_EQ(template_id_from_name(c.name), c.id) << c.name;
}

TEST(Templates, SavingClampsTriesTrimsTheNameAndKeepsTheFolder) {
    TempDir data;
    Template item;
    item.id = "old-one";
    item.name = "  New one ";
    item.folder = " /p ";
    item.tries = 9;
    // The id given in the item is ignored; the new one follows from the trimmed name.
    EXPECT_EQ(template_save(data.path(), item).value(), "new-one");
    auto listed = templates_list(data.path());
    ASSERT_EQ(listed.size(), 1u);
    // The name loses its blanks and tries drops from 9 to 4, but the folder keeps its blanks,
    // since they can be part of a path.
    EXPECT_EQ(
        json_dump(template_to_json(listed[0])),
        R"({"id":"new-one","name":"New one","folder":" /p ","prompt":"","model":"","mode":"","worktree":false,"tries":4})");
    item.name = "Alpha";
    ASSERT_TRUE(template_save(data.path(), item));
    // "Alpha" and "alpha" lead to the same id, so the second save replaces the file of the first
    // without an error.
    item.name = "alpha";
    item.prompt = "second";
    ASSERT_TRUE(template_save(data.path(), item));
    EXPECT_EQ(read_text(data / "templates" / "alpha.json").find("second") != std::string::npos, true);

    item.name = "   ";
    EXPECT_EQ(template_save(data.path(), item).error(), "give the template a name");
    item.name = "x";
    // A folder of blanks alone is refused although blanks around a real folder are kept.
    item.folder = "  ";
    EXPECT_EQ(template_save(data.path(), item).error(), "a template needs a folder");
}

TEST(Templates, TheListLeavesOutWhatIsNotATemplateFile) {
    TempDir data;
    fs::path dir = data / "templates";
    // The limit of 4 tries applies on reading too, so a file edited by hand with 7 is listed with
    // 4.
    write_text(dir / "seven.json", R"({"name": "Seven", "folder": "/s", "tries": 7})");
    // Two byte order marks in a row are skipped, and the "id" in the text is ignored: the id is
    // the file name without .json.
    write_text(dir / "bom.json",
               "\xEF\xBB\xBF\xEF\xBB\xBF{\"name\": \"Bom\", \"folder\": \"/b\", \"id\": \"x\"}\n");
    write_text(dir / "a.b.json", R"({"name": "Dotted", "folder": "/d"})");
    // Each of these has one defect: a tries value that is negative or not whole, a second JSON
    // value, a repeated key, a missing folder, a wrong type, or a file name that does not fit.
    // Each is left out without spoiling the rest of the list.
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"minus.json", R"({"name": "M", "folder": "/m", "tries": -1})"},
             {"half.json", R"({"name": "H", "folder": "/h", "tries": 1.5})"},
             {"two.json", R"({"name": "T", "folder": "/t"} {"name": "U", "folder": "/u"})"},
             {"twice.json", R"({"name": "T", "name": "U", "folder": "/t"})"},
             {"nofolder.json", R"({"name": "N"})"},
             {"wrong.json", R"({"name": "W", "folder": "/w", "worktree": "yes"})"},
             {"Notes.JSON", R"({"name": "J", "folder": "/j"})"},
             {".json", R"({"name": "E", "folder": "/e"})"},
             {"x.json.tmp", R"({"name": "X", "folder": "/x"})"},
         })
        write_text(dir / file, text);
    // A folder can carry the right ending too, and must not be read as a template.
    fs::create_directories(dir / "folder.json");
    std::vector<std::string> seen;
    for (const auto& item : templates_list(data.path()))
        seen.push_back(item.id + ":" + item.name + ":" + std::to_string(item.tries));
    // The order follows the names, not the files, or "a.b" would come first. Where tries is absent
    // it is 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"bom:Bom:1", "a.b:Dotted:1", "seven:Seven:4"}));
    // Deleting is stricter than listing: "a.b" appears in the list, but a dot is not allowed in an
    // id to delete.
    EXPECT_EQ(template_delete(data.path(), "a.b").error(), R"(bad template id "a.b")");
    EXPECT_EQ(template_delete(data.path(), "").error(), R"(bad template id "")");
    EXPECT_EQ(template_delete(data.path(), "gone").error(), "No such file or directory (os error 2)");
}

// Through the real command table, as the pages call it.
TEST(Templates, TheCommandsThroughTheDriver) {
    TempDir home;
    fs::path data = home / "data";
    fs::create_directories(home / "bin");
    fs::path opened = home / "opened.txt";
    // Written aside and renamed: the test may look between the file's creation and its text.
    write_text(home / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + opened.string() +
                                              ".part\nmv " + opened.string() + ".part " + opened.string() +
                                              "\n");
    // Without the execute permission the script could not be started as `xdg-open`.
    fs::permissions(home / "bin" / "xdg-open", fs::perms::owner_all);
    DriverProcess driver({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                          "PATH=" + (home / "bin").string() + ":/usr/bin:/bin"});
    driver.ready();
    EXPECT_EQ(driver.ok("templates_list"), Json::array());
    EXPECT_FALSE(fs::exists(data / "templates")) << "listing makes no folder";

    Json saved = driver.ok("template_save",
                           {{"template", {{"name", "Build & Test"}, {"folder", "/p"}, {"tries", 0}}}});
    // The blanks and the ampersand between the words form one run and give a single hyphen.
    EXPECT_EQ(saved, "build-test");
    // Pins the layout on disk: two blanks of indent, tries first, raised from 0 to 1, and a line
    // feed at the end.
    EXPECT_TRUE(read_text(data / "templates" / "build-test.json")
                    .starts_with("{\n  \"tries\": 1,\n  \"name\": \"Build & Test\","));
    EXPECT_TRUE(read_text(data / "templates" / "build-test.json").ends_with("\"worktree\": false\n}\n"));
    for (const char* name : {"é", "b", "A"})
        driver.ok("template_save", {{"template", {{"id", "ignored"}, {"name", name}, {"folder", "/q"}}}});
    std::vector<std::string> names;
    for (const auto& item : driver.ok("templates_list"))
        names.push_back(item["name"]);
    // Case is ignored in the order, so "b" comes before "Build & Test", and "é" sorts after the
    // ASCII letters.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "Build & Test", "é"}));

    EXPECT_EQ(driver.error("template_delete", {{"id", "a.b"}}), R"(bad template id "a.b")");
    EXPECT_TRUE(driver.ok("template_delete", {{"id", "build-test"}}).is_null());
    EXPECT_EQ(driver.error("template_save", {{"template", {{"name", "x"}}}}),
              "invalid args `template` for command `template_save`: missing field `folder`");

    EXPECT_TRUE(driver.ok("templates_folder").is_null());
    // The command may answer before the opener has run, so the test waits up to 1000 × 20 ms, 20
    // seconds, for its file.
    for (int i = 0; i < 1000 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_text(opened), (data / "templates").string());
    EXPECT_EQ(driver.finish(), 0);
}
