#include "git/diff.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/utf8.hpp"

#include "git/inside_root.hpp"
#include <chrono>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Result<DiffFile> untracked_as_added(const std::string& repo, const std::string& file,
                                    const std::string& raw) {
    auto read_failed = [&](const std::string& reason) { return fail("read " + file + ": " + reason); };
    auto located = resolve_inside_root(repo, raw);
    if (!located)
        return read_failed(located.error());
    size_t size = 0;
    auto contents = read_file_limited(*located, diff_size_limit, size);
    if (!contents)
        return read_failed(contents.error());

    DiffFile diff{file, file, "", false, {}, std::nullopt};
    if (!*contents || size > diff_size_limit) {
        diff.note = "file too large to show (" + std::to_string(size / 1024) + " KB)";
        return diff;
    }
    const std::string& bytes = **contents;
    if (bytes.find('\0') != std::string::npos) {
        diff.binary = true;
        diff.note = "binary file";
        return diff;
    }
    std::string text = utf8_lossy(bytes);
    uint32_t number = 0;
    for (std::string_view line : diff_split_lines(text))
        diff.rows.push_back({"add", std::nullopt, DiffLine{++number, std::string(line)}});
    return diff;
}

} // namespace

// `file` is the text work_status gave for the path: git and the file system get its raw bytes.
Result<DiffFile> work_diff_exec(const std::string& repo, const std::string& file, bool staged,
                                bool ignore_whitespace) {
    std::string raw = raw_name_bytes(file);
    bool tracked =
        git_read(repo, {"--literal-pathspecs", "ls-files", "--error-unmatch", "--", raw}).has_value();
    if (!tracked && !staged)
        return untracked_as_added(repo, file, raw);
    // Neither a textconv driver nor an external diff program the repository names is run.
    GitArgs args = {"--literal-pathspecs", "diff",          "--no-color",
                    "--no-ext-diff",       "--no-textconv", "--unified=1000000"};
    if (staged)
        args.push_back("--cached");
    if (ignore_whitespace)
        args.push_back("-w");
    args.push_back("--");
    args.push_back(raw);
    // The size limit holds while git's output is read: a huge diff is never held whole.
    GitRead read = TRY(git_read(repo, args, {diff_size_limit}));
    return diff_rows_parse(read.output.stdout, file, file, staged ? "HEAD" : "staged");
}

Result<DiffFile> revision_file_diff(const std::string& folder, const GitEnv& env,
                                    const std::string& revision_a, const std::string& revision_b,
                                    const std::string& old_path, const std::string& new_path,
                                    bool ignore_whitespace, const std::string& base) {
    TRY_VOID(check_revision(revision_a));
    TRY_VOID(check_revision(revision_b));
    // Paths are file names: without literal pathspecs "[id].tsx" would also match "i.tsx".
    GitArgs args = {"--literal-pathspecs", "diff", "--no-color",       "--no-ext-diff",
                    "--no-textconv",       "-M",   "--unified=1000000"};
    if (ignore_whitespace)
        args.push_back("-w");
    // The paths are the texts the page was given: git gets their raw bytes.
    args.insert(args.end(), {"--end-of-options", revision_a, revision_b, "--", raw_name_bytes(old_path),
                             raw_name_bytes(new_path)});
    std::string output = TRY(git_read(folder, args, {}, env)).output.stdout;
    return diff_rows_parse(output, old_path, new_path, base);
}
