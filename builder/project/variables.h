// Build variables: values given on the command line (`-D name=value`) or as
// defaults in the project's [variables] table, written into any text value
// of the project file as ${name}. They are replaced in the parsed file before
// any section is read, so every key sees the finished text and reports its
// own mistakes at the line it stands on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "project/diagnostics.h"

namespace veltpack {

// Whether `name` can be a variable: a letter or "_", then letters, digits,
// "_", "-" or ".".
bool IsVariableName(const std::string& name);

// "name=value" as given to -D. None, with the reason in `problem`, for a
// text without "=" or with a name that cannot be a variable.
std::optional<std::pair<std::string, std::string>> ParseDefinition(const std::string& text,
                                                                   std::string* problem);

// Replaces ${name} in every text value of `root` (keys stay as they are):
// the values are the command line's over the [variables] table's, and "$${"
// stands for a literal "${". A reference to a variable that has no value, an
// unclosed "${" and a bad [variables] entry are errors at their line; a
// command-line value that nothing refers to is a warning. Returns the values
// in effect, in name order, for the installer's record of them.
std::map<std::string, std::string> ReplaceVariables(toml::table& root,
                                                    const std::map<std::string, std::string>& given,
                                                    const std::string& fileName,
                                                    std::vector<Diagnostic>& diagnostics);

// The values as the installer records them behind its settings: lines of
// "name=value" in UTF-8, the byte count and a tag. Empty when there are none.
std::vector<uint8_t> VariableRecord(const std::map<std::string, std::string>& values);
// The values read back from the end of an unpacked settings block; empty
// when the block holds no record.
std::map<std::string, std::string> ReadVariableRecord(const std::vector<uint8_t>& unpacked);

}  // namespace veltpack
