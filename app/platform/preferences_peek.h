// A look at the preferences file before the window's first frame, for what that frame must already
// show (the theme). It never waits longer than its bound: the file is read on a helper thread, and
// past the bound the caller goes on without it. It takes no lock and changes nothing: a damaged
// file is left as it is for the store's own open, later.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/preferences_document.h"

namespace quillmere::platform {

// The document in `file`; absent when the file is missing, cannot be read, is not a JSON object,
// or was not read within `bound`.
std::optional<PreferencesDocument> peekPreferences(const std::filesystem::path& file,
                                                   std::chrono::milliseconds bound);

}  // namespace quillmere::platform
