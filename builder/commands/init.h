// `veltpack init` and `veltpack strings`: the starting points of a project
// and of a translation.
#pragma once

#include <ostream>
#include <string>

namespace veltpack {

// A starter project in `directory`: a commented project file, a sample file
// and a license page. The product is named `name`, or after the folder.
int RunInit(const std::string& directory, const std::string& name, std::ostream& out,
            std::ostream& err);

// The project file that `veltpack init` writes.
std::string StarterProjectText(const std::string& productName);

// A language file with every string of the built-in `language`, naming
// `base` (when given) as its base.
int RunStrings(const std::string& language, const std::string& base, std::ostream& out,
               std::ostream& err);

}  // namespace veltpack
