// Paths a page sends relative to a folder: refused on their words when they could leave it, then
// resolved on disk, links included.
#include "git/inside_root.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(InsideRoot, RefusesWordsThatLeaveTheFolderAndResolvesTheRest) {
    TempDir dir;
    fs::path root = dir / "root";
    write_text(root / "docs" / "guide.md", "g");
    write_text(root / "guide.md", "g");
    write_text(dir / "outside.md", "o");
    // Two links inside the folder: this one leads out of it and the next stays in. The words of
    // both paths look harmless, so they can be told apart only on disk.
    fs::create_symlink(dir / "outside.md", root / "out.md");
    fs::create_symlink(root / "docs" / "guide.md", root / "in.md");
    fs::create_symlink(root, dir / "via-link");
    // Answers are compared with the resolved folder, since the temporary directory may itself lie
    // behind a link.
    std::string canonical = fs::canonical(root).string();

    // Refusal on the words and refusal after following a link give the same message.
    const std::string outside = "that path is not inside the folder";
    // answer is a path or an error text. Backslashes separate like slashes. A "." is accepted
    // inside a path but not at its start, and ".." is refused even where it would stay inside, as
    // in docs/../guide.md. A root that is a file gives the same error as a missing file.
    struct Case {
        std::string root, relative, answer;
    } cases[] = {
        {root, "docs/guide.md", canonical + "/docs/guide.md"},
        {root, "docs\\guide.md", canonical + "/docs/guide.md"},
        {root, "docs/./guide.md", canonical + "/docs/guide.md"},
        {root, "docs//guide.md", canonical + "/docs/guide.md"},
        {root, "docs", canonical + "/docs"},
        {root, "in.md", canonical + "/docs/guide.md"},
        {(dir / "via-link").string(), "guide.md", canonical + "/guide.md"},
        {root, "", outside},
        {root, ".", outside},
        {root, "./x", outside},
        {root, "./guide.md", outside},
        {root, "docs/../guide.md", outside},
        {root, "..\\x", outside},
        {root, "../outside.md", outside},
        {root, "/etc/passwd", outside},
        {root, "\\etc", outside},
        {root, "out.md", outside},
        {(dir / "gone").string(), "guide.md", "the folder is gone"},
        {root, "missing.md", "the file is gone"},
        {(root / "guide.md").string(), "x", "the file is gone"},
    };
    for (const Case& c : cases) {
        auto resolved = resolve_inside_root(c.root, c.relative);
        // Success and failure are both plain strings, so one comparison covers the two.
        EXPECT_EQ(resolved ? *resolved : resolved.error(), c.answer) << c.root << " + " << c.relative;
    }
}

} // namespace
