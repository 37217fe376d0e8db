#include "core/uninstall_data.h"

namespace {

const char kStringsMarker[] = "[Strings]";
const char kAssociationsMarker[] = "[Associations]";
const char kAssociationSeparator[] = "~!~";
constexpr int32_t kSectionLineLimit = 500;
constexpr int32_t kHighestStringNumber = 1000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the lines of `section` one at a time: a line ends at CR, LF, CR LF
// or LF CR; empty lines are passed over; at most kSectionLineLimit lines
// come out.
class SectionLines {
  public:
    explicit SectionLines(const String& section) : text_(section) {}

    bool Next(String& line) {
        const int32_t length = text_.Length();
        while (delivered_ < kSectionLineLimit && at_ < length) {
            int32_t end = at_;
            while (end < length && text_.At(end) != '\r' && text_.At(end) != '\n') ++end;
            int32_t start = at_;
            at_ = end;
            if (at_ < length) {
                char first = text_.At(at_++);
                if (at_ < length && text_.At(at_) != first &&
                    (text_.At(at_) == '\r' || text_.At(at_) == '\n')) {
                    ++at_;
                }
            }
            if (end == start) continue;
            line = text_.Substring(start, end - start);
            ++delivered_;
            return true;
        }
        return false;
    }

  private:
    const String& text_;
    int32_t at_ = 0;
    int32_t delivered_ = 0;
};

// The number of a "~" line: the decimal digits from its first digit on;
// 0 when it has none, and a value above the limit for any longer run.
int32_t EntryNumber(const String& line) {
    int32_t at = 0;
    while (at < line.Length() && !IsDigit(line.At(at))) ++at;
    int32_t number = 0;
    for (; at < line.Length() && IsDigit(line.At(at)); ++at) {
        number = number * 10 + (line.At(at) - '0');
        if (number > kHighestStringNumber) return kHighestStringNumber + 1;
    }
    return number;
}

void TrimEntryEnd(String& text) {
    int32_t n = text.Length();
    while (n > 0 && IsBlankChar(text.At(n - 1))) --n;
    text.Erase(n, text.Length() - n);
}

void ReadStrings(const String& section, Vector<UninstallDataContents::Entry>& entries) {
    SectionLines lines(section);
    String line;
    bool open = false;  // an entry of a usable number is collecting lines
    UninstallDataContents::Entry entry;
    auto finish = [&]() {
        if (!open) return;
        TrimEntryEnd(entry.Text);
        entries.Append(entry);
        open = false;
    };
    while (lines.Next(line)) {
        if (line.StartsWith('~')) {
            finish();
            int32_t number = EntryNumber(line);
            if (number >= 1 && number <= kHighestStringNumber) {
                open = true;
                entry.Number = number;
                entry.Text.Clear();
            }
            continue;
        }
        if (!open) continue;
        entry.Text.Append(line);
        entry.Text.AppendLineBreak();
    }
    finish();
}

// Cuts `rest` at the first separator: the part in front is returned, the
// part behind stays in `rest`; without a separator all of it is taken.
String TakePart(String& rest) {
    int32_t at = rest.FindText(kAssociationSeparator);
    if (at < 0) {
        String all = rest;
        rest.Clear();
        return all;
    }
    String part = rest.Left(at);
    rest.Erase(0, at + 3);
    return part;
}

void ReadAssociations(const String& section, Vector<AssociationLine>& associations) {
    SectionLines lines(section);
    String line;
    while (lines.Next(line)) {
        AssociationLine association;
        association.Extension = TakePart(line);
        association.FileType = TakePart(line);
        association.Verb = line;
        if (association.Extension.IsBlank() || association.FileType.IsBlank() ||
            association.Verb.IsBlank()) {
            continue;
        }
        associations.Append(association);
    }
}

// The text behind a marker, without the line break that ends the marker's
// own line, so that a section written back comes out as it was built.
String AfterMarker(const String& text, int32_t markerEnd, int32_t sectionEnd) {
    int32_t start = markerEnd;
    if (start < sectionEnd) {
        char first = text.At(start);
        if (first == '\r' || first == '\n') {
            ++start;
            if (start < sectionEnd) {
                char second = text.At(start);
                if ((second == '\r' || second == '\n') && second != first) ++start;
            }
        }
    }
    return text.Substring(start, sectionEnd - start);
}

}  // namespace

String BuildUninstallData(const String& listText, const String& stringsText,
                          const String& associationList) {
    String text;
    text.Append(listText);
    text.Append("\r\n\r\n");
    text.Append(kStringsMarker);
    text.AppendLineBreak();
    text.Append(stringsText);
    if (!associationList.IsEmpty()) {
        text.Append("\r\n\r\n");
        text.Append(kAssociationsMarker);
        text.AppendLineBreak();
        text.Append(associationList);
    }
    return text;
}

UninstallDataContents ParseUninstallData(const String& text) {
    UninstallDataContents contents;
    const int32_t length = text.Length();
    const int32_t stringsMarker = text.FindText(kStringsMarker, 0, String::IgnoreCase);
    const int32_t stringsEnd =
        stringsMarker < 0 ? 0 : stringsMarker + static_cast<int32_t>(sizeof kStringsMarker) - 1;
    const int32_t associationsMarker =
        text.FindText(kAssociationsMarker, stringsEnd, String::IgnoreCase);
    const int32_t associationsEnd =
        associationsMarker < 0
            ? length
            : associationsMarker + static_cast<int32_t>(sizeof kAssociationsMarker) - 1;

    int32_t listEnd = length;
    if (stringsMarker >= 0) {
        listEnd = stringsMarker;
    } else if (associationsMarker >= 0) {
        listEnd = associationsMarker;
    }
    contents.ListText = text.Left(listEnd);

    if (stringsMarker >= 0) {
        int32_t sectionEnd = associationsMarker < 0 ? length : associationsMarker;
        ReadStrings(text.Substring(stringsEnd, sectionEnd - stringsEnd), contents.Strings);
    }
    if (associationsMarker >= 0) {
        contents.AssociationText = AfterMarker(text, associationsEnd, length);
        ReadAssociations(contents.AssociationText, contents.Associations);
    }
    return contents;
}
