// docs_search through the real program: matching, ordering, limits and the log line.
#include "core/applog.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;

namespace {

// Each test fills one repository with Markdown files, starts the program and searches through a
// single session whose folder is the repository's top. Answers group hits by file, with the files
// that have most matching lines first, and the tests check that order along with the snippets, the
// counts and the limits. The shared helper builds the arguments and expects success, so a call
// that must be refused goes to the driver directly.
class DocsSearch : public ::testing::Test {
protected:
    GitSandbox git;
    // Runs when the fixture is built, so git has to be declared above it.
    fs::path repo = git.script("repo", "git init -q");

    // A null limit leaves the argument out altogether, which is how a test reaches the default.
    Json search(DriverProcess& driver, const std::string& query, Json limit = nullptr) {
        Json args = {{"sessions", {{{"id", "s1"}, {"cwd", repo.string()}}}},
                     {"added", Json::array()},
                     {"query", query}};
        if (!limit.is_null())
            args["limit"] = limit;
        return driver.ok("docs_search", args);
    }
};

TEST_F(DocsSearch, FindsLinesIgnoringCaseWithSnippetAndText) {
    write_text(repo / "README.md", "# Project\n\n   See the README file first.   \r\nnothing else\n");
    write_text(repo / "docs" / "five.md",
               "readme 1\nreadme 2 and readme again\nx\nREADME 3\nreadme 4\nReadMe 5");
    write_text(repo / "docs" / "long.md", std::string(300, 'r') + " readme");
    // The only match lies behind the first megabyte, so the file counts as searched but gives no
    // result, and the answer is not marked as truncated.
    write_text(repo / "docs" / "late.md",
               std::string(1024 * 1024, 'x') + "\nreadme after the first megabyte\n");
    // The word is broken over two lines and must not be found, as matching works line by line.
    write_text(repo / "docs" / "split.md", "read\nme\n");
    DriverProcess driver(git.env());
    Json result = search(driver, "ReadMe");
    EXPECT_EQ(result["searched"], 5);
    EXPECT_EQ(result["truncated"], false);
    ASSERT_EQ(result["files"].size(), 3u) << result.dump(1);

    const Json& five = result["files"][0];
    EXPECT_EQ(five["path"], "docs/five.md");
    EXPECT_EQ(five["total"], 5);
    ASSERT_EQ(five["hits"].size(), 3u);
    EXPECT_EQ(five["hits"][1]["line"], 2);
    EXPECT_EQ(five["hits"][2]["line"], 4);
    EXPECT_EQ(five["root"], repo.string());
    EXPECT_EQ(five["name"], "repo");

    // Equal totals keep the listing order: docs/long.md before README.md.
    const Json& long_line = result["files"][1];
    EXPECT_EQ(long_line["path"], "docs/long.md");
    EXPECT_EQ(long_line["hits"][0]["text"], std::string(240, 'r'));
    // The match starts at character 301 and the snippet 70 characters before it, at 231, which
    // leaves 69 letters and the space. The text is cut from the start of the line at 240
    // characters instead, so it does not reach the match.
    EXPECT_EQ(long_line["hits"][0]["snippet"], "\u2026" + std::string(69, 'r') + " readme");

    const Json& readme = result["files"][2];
    EXPECT_EQ(readme["path"], "README.md");
    // The spaces around the line and the carriage return are trimmed from both texts, while the
    // line number still counts the empty line.
    EXPECT_EQ(readme["hits"], Json::array({{{"line", 3},
                                            {"snippet", "See the README file first."},
                                            {"text", "See the README file first."}}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : readme.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"root", "name", "path", "modified_ms", "hits", "total"}));
}

TEST_F(DocsSearch, CharactersOutsideAsciiThatLowerToAsciiLettersAreFound) {
    write_text(repo / "kelvin.md", "300 \u212Aelvin\n");
    write_text(repo / "taxi.md", "TAX\u0130 rank\n");
    write_text(repo / "sigma.md", "\u039F\u0394\u039F\u03A3 ODOS\n");
    DriverProcess driver(git.env());
    EXPECT_EQ(search(driver, "kelvin")["files"][0]["path"], "kelvin.md");
    EXPECT_EQ(search(driver, "taxi")["files"][0]["path"], "taxi.md");
    EXPECT_EQ(search(driver, "\u03BF\u03B4\u03BF\u03C2")["files"][0]["path"], "sigma.md"); // final sigma
}

TEST_F(DocsSearch, ShortQueriesSearchNothingAndStillLog) {
    write_text(repo / "a.md", "a a a\n");
    DriverProcess driver(git.env());
    // Trimmed, the query is a single character, which is too short to search. Comparing the dumped
    // text checks the order of the keys too.
    EXPECT_EQ(search(driver, " a ").dump(), R"({"files":[],"searched":0,"truncated":false})");
    std::vector<std::string> lines;
    for (const std::string& line : read_log_lines(git / "data" / "logs" / "tallowbrook.log"))
        if (auto at = line.find("docs  searched"); at != std::string::npos)
            lines.push_back(line.substr(at));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("docs  searched 0 files, 0 match, in \\d+ ms")))
        << lines[0];
}

// Each of the 205 files matches, which is more than the highest limit, so each answer here has to
// be cut.
TEST_F(DocsSearch, LimitsAreClampedAndCutAnswersAreMarked) {
    for (int i = 0; i < 205; ++i)
        write_text(repo / "many" / ("f" + std::to_string(i) + ".md"), "needle\n");
    DriverProcess driver(git.env());
    struct Case {
        Json limit;
        size_t files;
    };
    // 0 is raised to 1, 500 and 205 are lowered to 200, and no limit at all means 60.
    for (const Case& c : {Case{0, 1}, Case{500, 200}, Case{nullptr, 60}, Case{205, 200}}) {
        Json result = search(driver, "NEEDLE", c.limit);
        EXPECT_EQ(result["files"].size(), c.files) << c.limit;
        EXPECT_EQ(result["truncated"], true) << c.limit;
        // The limit shortens the list of files returned, not the search itself.
        EXPECT_EQ(result["searched"], 205);
    }
    // A negative limit is refused as an argument and not raised to 1 as 0 is.
    EXPECT_TRUE(
        driver
            .error("docs_search",
                   {{"sessions", Json::array()}, {"added", Json::array()}, {"query", "x"}, {"limit", -1}})
            .starts_with("invalid args `limit`"));
}

} // namespace
