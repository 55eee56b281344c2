/*
 * File and shell helpers that test set-ups share: a temporary folder that lives as long as its
 * object, whole-file reading and writing, and small queries on the results. Contents pass through
 * in binary mode, unchanged.
 */
#include "support/temp.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tbtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the string's own storage; the
    // folder is made with mode 0700.
    char* made = ::mkdtemp(pattern.data());
    path_ = made ? fs::path(made) : fs::temp_directory_path();
}

TempDir::~TempDir() {
    // The calls below report through ec because a destructor must not throw. Each folder is opened
    // up before the increment steps into it.
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up so the removal gets everything.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_text(const fs::path& path, const std::string& text) {
    // A bare file name has an empty parent, which cannot be created.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> kept_copies(const fs::path& path) {
    std::vector<fs::path> names;
    std::string prefix = path.filename().string() + ".unreadable-";
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path());
    // "<name>.unreadable-<time>", then "-2", "-3"… for more within one second.
    auto order = [&](const fs::path& name) {
        std::string rest = name.filename().string().substr(prefix.size());
        size_t dash = rest.find('-');
        // The suffix is compared as a number, as "10" would come before "2" as text. "100-2" gives
        // ("100", 2) and plain "100" gives ("100", 1), so the first copy sorts ahead.
        int number = dash == std::string::npos ? 1 : std::stoi(rest.substr(dash + 1));
        return std::pair(rest.substr(0, dash), number);
    };
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
    std::vector<std::string> texts;
    for (const auto& name : names)
        texts.push_back(read_text(name));
    return texts;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    // A missing file gives an empty string, just like an empty one.
    buffer << in.rdbuf();
    return buffer.str();
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    // The mask drops the file type and the setuid, setgid and sticky bits.
    return info.st_mode & 0777;
}

int run_shell(const std::string& script) {
    int status = std::system(script.c_str());
    // A shell ended by a signal, or one that could not be started as a child, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
