#include "support/dirs.hpp"

// The only file that sees the two folders as macros: a clone in another folder then recompiles
// this file alone, and the compiler cache serves every other test file.
std::filesystem::path build_dir() { return TB_BUILD_DIR; }
std::filesystem::path source_dir() { return TB_SOURCE_DIR; }
