// Diagnostics, the project error and the closest known name (see
// diagnostics.h).
#include "project/diagnostics.h"

#include <algorithm>
#include <cctype>

namespace veltpack {

// The column is given only with a line, and the place is left out entirely without a file.
std::string Diagnostic::Text() const {
    std::string out;
    if (!File.empty()) {
        out += File;
        if (Line > 0) {
            out += ":" + std::to_string(Line);
            if (Column > 0) out += ":" + std::to_string(Column);
        }
        out += ": ";
    }
    out += IsWarning ? "warning: " : "error: ";
    return out + Message;
}

namespace {

// The first error is chosen even when warnings come before it; the fixed text serves a list
// without errors.
std::string FirstError(const std::vector<Diagnostic>& diagnostics) {
    for (const Diagnostic& d : diagnostics) {
        if (!d.IsWarning) return d.Text();
    }
    return "the project has mistakes";
}

}  // namespace

// The base class is initialised before the member, so the message is taken from the list before
// the list is moved away.
ProjectError::ProjectError(std::vector<Diagnostic> diagnostics)
    : std::runtime_error(FirstError(diagnostics)), diagnostics_(std::move(diagnostics)) {}

namespace {

// Counts the insertions, deletions and replacements between two names, ignoring case. One row of
// the table is enough: `diagonal` keeps the value from the row above that was just overwritten.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<std::string> ClosestName(const std::string& name,
                                       const std::vector<std::string>& known) {
    std::string best;
    // One more than the largest distance accepted. For "titel_color", 11 characters, the limit is
    // 3, so "title_color" at distance 2 is found.
    size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
    for (const std::string& k : known) {
        size_t d = EditDistance(name, k);
        // A known name that contains the unknown one (or the reverse) is close too.
        if (d >= bestDistance && name.size() >= 4 &&
            (k.find(name) != std::string::npos || name.find(k) != std::string::npos)) {
            // Just close enough to beat the best so far, so a later name has to be strictly
            // closer, or contain or be contained too, to replace it.
            d = bestDistance - 1;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    if (best.empty()) return std::nullopt;
    return best;
}

}  // namespace veltpack
