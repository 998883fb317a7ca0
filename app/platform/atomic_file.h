// Replacing a file's content atomically: the bytes go to a temporary file beside it, are flushed to
// the disk, and the temporary file is renamed over the target.
#pragma once

#include <filesystem>
#include <string_view>

namespace quillmere::platform {

// Throws std::runtime_error (with the cause) when any step fails; the target is then unchanged and
// the temporary file is removed.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The per-user folder for the application's data: %APPDATA%\QuillmereVPN on Windows,
// $XDG_CONFIG_HOME/quillmerevpn (or ~/.config/quillmerevpn) elsewhere. Not created here.
std::filesystem::path userApplicationFolder();

}  // namespace quillmere::platform
