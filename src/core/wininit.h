// The text rules of the rename file "wininit.ini": its "[rename]" section
// holds lines destination=source that the system carries out at its next
// start (a destination "NUL" deletes the source). Pure text editing; the file
// itself is read and written by platform/deferred.cpp.
#pragma once

#include "core/containers.h"
#include "core/string.h"

// The section header, found without regard to letter case.
extern const char kRenameSection[];

// Adds the line destination=source to `text`. With a "[rename]" header
// present the line goes directly under the first one, ahead of the older
// lines; without one, a line break is added unless the text already ends in
// CR or LF (an empty text gets one too), then the header and the line. The
// new line itself ends without a line break. False, and the text unchanged,
// when the destination or the source is blank.
bool AddRenameLine(String& text, const String& destination, const String& source);

// Takes out of `text` one line destination=source for each pair (as
// AddRenameLine put it there: the line break before it goes with it), those
// of others staying. When `before`, the text as it was before the lines
// were added, had no "[rename]" header and nothing else came under the one
// the additions made, `text` becomes `before` again. False when a line was
// not found (it stays out of the count; the others are still taken out).
bool WithdrawRenameLines(String& text, const String& before, const Array& destinations,
                         const Array& sources);
