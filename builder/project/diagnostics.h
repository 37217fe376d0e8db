// What reading a project reports: a mistake or a warning with its file and
// line, the error that carries every one of them, and the known name closest
// to a mistyped one, for the "did you mean" of a message.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltpack {

struct Diagnostic {
    std::string File;  // as the user named it; empty: no file
    int Line = 0;      // 0: the file as a whole
    int Column = 0;
    std::string Message;
    bool IsWarning = false;

    // "file:line:column: error: message"
    std::string Text() const;
};

// A project that cannot be built; Diagnostics holds every error found (and
// the warnings met on the way).
class ProjectError : public std::runtime_error {
public:
    explicit ProjectError(std::vector<Diagnostic> diagnostics);
    const std::vector<Diagnostic>& Diagnostics() const { return diagnostics_; }

private:
    std::vector<Diagnostic> diagnostics_;
};

// The known name closest to a mistyped one, when one is close enough to be
// meant ("titel_color" -> "title_color").
std::optional<std::string> ClosestName(const std::string& name,
                                       const std::vector<std::string>& known);

}  // namespace veltpack
