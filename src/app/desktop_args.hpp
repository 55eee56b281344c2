#pragma once

// The arguments of the pages' desktop operations that are more than one value.
#include "core/args.hpp"
#include "platform/shell.hpp"

// `event`: letters, digits, "-", "/", ":" and "_", as event names are.
Result<std::string> read_event_name(const Args& args);
// `target`: a window label or {kind, label}; true when it means the one window "main".
Result<bool> read_event_target(const Args& args);
// `options` {title, defaultPath, filters: [{name, extensions}]} and, to open, {directory, multiple}.
Result<FileDialog> read_file_dialog(const Args& args, bool save);
// `message`, and `title`, `kind` ("info", "warning" or "error") and `okLabel`.
Result<MessageDialog> read_message_dialog(const Args& args);
// A list of objects under `key`.
Result<Json> read_object_list(const Args& args, std::string_view key);
