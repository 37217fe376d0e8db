// The installer's code page, Windows-1252: texts are held in UTF-8 while a
// project is read, converted to the code page when the settings are made,
// and converted back to be shown from a built installer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltpack {

// UTF-8 to Windows-1252. On a character the code page does not have, or
// bytes that are not UTF-8, returns none and says which in `problem`.
std::optional<std::string> ToInstallerText(std::string_view utf8, std::string* problem);
// Windows-1252 to UTF-8, for showing what an installer carries.
std::string FromInstallerText(std::string_view text);
// Every line break (CR, LF, CR LF, LF CR) as CR LF, the installer's line end.
std::string WithCrLf(std::string_view text);

}  // namespace veltpack
