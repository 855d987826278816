// Parsing and editing the text of a private-profile file.

#include "platform/profile_text.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Only the 26 ASCII capitals change, so the result does not depend on the locale and the bytes of
// a multi-byte UTF-8 character pass through as they are. Two names that differ only in the case of
// an accented letter therefore stay different names.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

ProfileText::ProfileText(std::string bytes) : bytes_(std::move(bytes)) { Parse(); }

// Each line starts where the one before it ended, so lines_ covers bytes_ without gaps and is
// sorted by start, which the binary search in LineHolding relies on. Empty text gives no lines.
void ProfileText::Parse() {
  lines_.clear();
  size_t position = 0;
  while (position < bytes_.size()) {
    lines_.push_back(ParseLine(position));
    position = lines_.back().end;
  }
  IndexSections();
}

void ProfileText::IndexSections() {
  firstHeaders_.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::kSection) continue;
    std::string name = NameOf(lines_[i]);
    for (char& c : name) c = Lower(c);
    // emplace leaves an existing entry alone, so a repeated section name keeps the index of its
    // first header. The stored numbers are positions in lines_ and go stale as soon as lines are
    // added or removed.
    firstHeaders_.emplace(std::move(name), i);
  }
}

// Offsets in the result are absolute in bytes_. For the text `  Key = "a b" ` plus CR LF at offset
// 0: length is 14, end 16, the name starts at 2 with 3 bytes, and the value starts at 9 with 3
// bytes, inside the quotes.
ProfileText::Line ProfileText::ParseLine(size_t position) const {
  const char* text = bytes_.data();
  size_t size = bytes_.size();
  const void* found = std::memchr(text + position, '\n', size - position);
  size_t newline = found ? static_cast<size_t>(static_cast<const char*>(found) - text) : size;
  Line line{};
  line.start = position;
  line.end = newline < size ? newline + 1 : size;
  size_t contentEnd = newline;
  if (contentEnd > position && text[contentEnd - 1] == '\r') --contentEnd;
  line.length = contentEnd - position;
  line.kind = Line::kOther;
  size_t first = position, last = contentEnd;
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  if (first < last && text[first] == '[') {
    // The name runs to the first "]" or, where there is none, to the end of the line; text after
    // the "]" is ignored. `[ Users ] x` is named `Users`.
    size_t nameEnd = first + 1;
    while (nameEnd < last && text[nameEnd] != ']') ++nameEnd;
    size_t nameStart = first + 1;
    while (nameStart < nameEnd && IsBlank(text[nameStart])) ++nameStart;
    while (nameEnd > nameStart && IsBlank(text[nameEnd - 1])) --nameEnd;
    line.kind = Line::kSection;
    line.nameStart = nameStart;
    line.nameLength = nameEnd - nameStart;
  } else if (first < last && text[first] != ';') {
    // The first "=" splits the line, so a value may hold more of them. A line without one, or with
    // nothing before it, stays kOther: lookups pass over it, but its bytes are kept.
    const void* equalsFound = std::memchr(text + first, '=', last - first);
    if (equalsFound != nullptr) {
      size_t equals = static_cast<size_t>(static_cast<const char*>(equalsFound) - text);
      size_t keyEnd = equals;
      while (keyEnd > first && IsBlank(text[keyEnd - 1])) --keyEnd;
      if (keyEnd > first) {
        size_t valueStart = equals + 1;
        while (valueStart < last && IsBlank(text[valueStart])) ++valueStart;
        size_t valueEnd = last;
        // The length test keeps a single quote character from being taken as both ends of a pair:
        // a value of one quote stays as it is, while two quotes give the empty value.
        if (valueEnd - valueStart >= 2 && (text[valueStart] == '"' || text[valueStart] == '\'') &&
            text[valueEnd - 1] == text[valueStart]) {
          ++valueStart;
          --valueEnd;
        }
        line.kind = Line::kKey;
        line.nameStart = first;
        line.nameLength = keyEnd - first;
        line.valueStart = valueStart;
        line.valueLength = valueEnd - valueStart;
      }
    }
  }
  return line;
}

// The candidate is the last line that starts at or before start. With a line at 0 of length 8 and
// the next at 10, the range 8 to 8 belongs to the first line, but 9 to 10 touches its line end and
// gives -1.
long ProfileText::LineHolding(size_t start, size_t end) const {
  auto after = std::upper_bound(lines_.begin(), lines_.end(), start,
                                [](size_t offset, const Line& line) { return offset < line.start; });
  if (after == lines_.begin()) return -1;
  const Line& line = *(after - 1);
  if (end > line.start + line.length) return -1;
  return static_cast<long>(after - 1 - lines_.begin());
}

bool ProfileText::NameIs(const Line& line, const std::string& name) const {
  if (line.nameLength != name.size()) return false;
  const char* text = bytes_.data() + line.nameStart;
  for (size_t i = 0; i < name.size(); ++i)
    if (Lower(text[i]) != Lower(name[i])) return false;
  return true;
}

long ProfileText::FindSection(const std::string& section) const {
  std::string name = section;
  for (char& c : name) c = Lower(c);
  auto found = firstHeaders_.find(name);
  return found == firstHeaders_.end() ? -1 : static_cast<long>(found->second);
}

// For the last section this is lines_.size(), so callers must test the result before using it as
// an index.
size_t ProfileText::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
  return i;
}

std::optional<std::string> ProfileText::Value(const std::string& section,
                                              const std::string& key) const {
  long header = FindSection(section);
  if (header < 0) return std::nullopt;
  size_t end = SectionEnd(static_cast<size_t>(header));
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
    if (lines_[i].kind == Line::kKey && NameIs(lines_[i], key)) return ValueOf(lines_[i]);
  return std::nullopt;
}

std::vector<std::string> ProfileText::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  long header = FindSection(section);
  if (header < 0) return keys;
  size_t end = SectionEnd(static_cast<size_t>(header));
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
    if (lines_[i].kind == Line::kKey) keys.push_back(NameOf(lines_[i]));
  return keys;
}

std::vector<std::string> ProfileText::Sections() const {
  std::vector<std::string> sections;
  for (const Line& line : lines_) {
    if (line.kind != Line::kSection) continue;
    bool seen = false;
    for (const std::string& name : sections) seen = seen || NameIs(line, name);
    if (!seen) sections.push_back(NameOf(line));
  }
  return sections;
}

// The first line break decides for the whole file; text without one gets CR LF.
std::string ProfileText::DefaultLineEnd() const {
  size_t newline = bytes_.find('\n');
  if (newline == std::string::npos) return "\r\n";
  return newline > 0 && bytes_[newline - 1] == '\r' ? "\r\n" : "\n";
}

std::string ProfileText::LineEndAt(size_t index) const {
  const Line& line = lines_[index];
  size_t ending = line.start + line.length;
  if (ending == line.end) return DefaultLineEnd();
  return bytes_.substr(ending, line.end - ending);
}

// The edits below change bytes_ through this function. A change that fits in one line keeps the
// line numbers; any other parses everything again, after which Line references and offsets taken
// earlier are no longer valid.
void ProfileText::Replace(size_t start, size_t end, const std::string& text) {
  long index = -1;
  if (text.size() == end - start && text.find_first_of("\r\n") == std::string::npos)
    index = LineHolding(start, end);
  if (index >= 0) {
    // Within one line and of the same length: only that line is parsed again, and only the
    // bytes that differ are changed.
    size_t first = 0, last = text.size();
    while (first < last && bytes_[start + first] == text[first]) ++first;
    while (last > first && bytes_[start + last - 1] == text[last - 1]) --last;
    // Identical text leaves no record, so it does not count as an edit. Going from `n=15` to
    // `n=16`, first is 3 and last is 4, and one byte is written.
    if (first == last) return;
    if (following_ && !beforeEdits_)
      inPlace_.emplace_back(start + first, bytes_.substr(start + first, last - first));
    bytes_.replace(start + first, last - first, text, first, last - first);
    Line& line = lines_[static_cast<size_t>(index)];
    bool wasHeader = line.kind == Line::kSection;
    line = ParseLine(line.start);
    // The old kind matters too: a header overwritten by another kind of line must leave the index.
    // Other headers keep their numbers, since the line count is the same.
    if (wasHeader || line.kind == Line::kSection) IndexSections();
    return;
  }
  // This must come before bytes_ changes. BytesBeforeEdits undoes the in-place changes recorded so
  // far, and from here on the full copy makes further records unnecessary.
  if (following_ && !beforeEdits_) beforeEdits_ = BytesBeforeEdits();
  bytes_.replace(start, end - start, text);
  Parse();
}

void ProfileText::BeginEdits() {
  following_ = true;
  inPlace_.clear();
  beforeEdits_.reset();
}

// Edited, EditedInPlace and BytesBeforeEdits must be asked before this call, which discards what
// they answer from.
void ProfileText::EndEdits() {
  following_ = false;
  inPlace_.clear();
  beforeEdits_.reset();
}

// With a full copy, edits that cancel out count as no change. With in-place records, one record is
// enough, even if a later edit put the old byte back.
bool ProfileText::Edited() const {
  if (beforeEdits_) return *beforeEdits_ != bytes_;
  return !inPlace_.empty();
}

// Both ends are inclusive: changes of 2 bytes at 40 and 1 byte at 10 give 10 to 41. Recorded
// pieces are never empty, so the subtraction of 1 cannot wrap.
bool ProfileText::EditedInPlace(size_t* first, size_t* last) const {
  if (beforeEdits_ || inPlace_.empty()) return false;
  *first = inPlace_.front().first;
  *last = *first + inPlace_.front().second.size() - 1;
  for (const auto& [offset, old] : inPlace_) {
    *first = std::min(*first, offset);
    *last = std::max(*last, offset + old.size() - 1);
  }
  return true;
}

std::string ProfileText::BytesBeforeEdits() const {
  if (beforeEdits_) return *beforeEdits_;
  std::string bytes = bytes_;
  // Newest first, because changes can overlap: a byte that went from 1 to 2 to 3 has 1 and 2
  // recorded, and only undoing 2 before 1 ends at 1.
  for (auto change = inPlace_.rbegin(); change != inPlace_.rend(); ++change)
    bytes.replace(change->first, change->second.size(), change->second);
  return bytes;
}

void ProfileText::SetValue(const std::string& section, const std::string& key,
                           const std::string& value) {
  long header = FindSection(section);
  if (header < 0) {
    std::string eol = DefaultLineEnd();
    std::string text;
    // Without this line end the new header would be glued to the file's unfinished last line.
    if (!bytes_.empty() && bytes_.back() != '\n') text += eol;
    text += "[" + section + "]" + eol + key + "=" + value + eol;
    Replace(bytes_.size(), bytes_.size(), text);
    return;
  }
  size_t end = SectionEnd(static_cast<size_t>(header));
  // Starting at the header puts the first key of an empty section directly below it. Otherwise the
  // new key follows the last key, ahead of any trailing blank or comment lines.
  size_t lastKey = static_cast<size_t>(header);
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
    if (lines_[i].kind != Line::kKey) continue;
    if (NameIs(lines_[i], key)) {
      const Line& line = lines_[i];
      std::string raw = bytes_.substr(line.start, line.length);
      // The comparison is with the value as written, quotes included, so setting `abc` over
      // `"abc"` does rewrite the line.
      if (Trim(raw.substr(raw.find('=') + 1)) == value) return;
      // Blanks around the "=" are lost: `Key = 5` set to 6 becomes `Key=6`, which moves bytes,
      // while `Key=5` to `Key=6` stays in place.
      Replace(line.start, line.start + line.length, NameOf(line) + "=" + value);
      return;
    }
    lastKey = i;
  }
  const Line& after = lines_[lastKey];
  std::string eol = LineEndAt(lastKey);
  if (after.start + after.length == after.end) {
    // The last line of a file without a final line end.
    Replace(after.end, after.end, eol + key + "=" + value + eol);
  } else {
    Replace(after.end, after.end, key + "=" + value + eol);
  }
}

void ProfileText::DeleteKey(const std::string& section, const std::string& key) {
  long header = FindSection(section);
  if (header < 0) return;
  // Each removal renumbers the lines below, so the section's end and the next match are searched
  // afresh. The header's index holds, since only lines after it go.
  for (;;) {
    size_t end = SectionEnd(static_cast<size_t>(header));
    size_t found = end;
    for (size_t i = static_cast<size_t>(header) + 1; i < end && found == end; ++i)
      if (lines_[i].kind == Line::kKey && NameIs(lines_[i], key)) found = i;
    if (found == end) return;
    Replace(lines_[found].start, lines_[found].end, std::string());
  }
}

void ProfileText::DeleteSection(const std::string& section) {
  // Every pass removes one header with its lines and rebuilds the index, so the next lookup finds
  // the following section of that name until none is left.
  for (long header = FindSection(section); header >= 0; header = FindSection(section)) {
    size_t end = SectionEnd(static_cast<size_t>(header));
    size_t to = end < lines_.size() ? lines_[end].start : bytes_.size();
    Replace(lines_[static_cast<size_t>(header)].start, to, std::string());
  }
}

void ProfileText::ReplaceSection(const std::string& section,
                                 const std::vector<std::pair<std::string, std::string>>& keys) {
  long header = FindSection(section);
  if (header < 0) {
    std::string eol = DefaultLineEnd();
    std::string text;
    if (!bytes_.empty() && bytes_.back() != '\n') text += eol;
    text += "[" + section + "]" + eol;
    for (const auto& [key, value] : keys) text += key + "=" + value + eol;
    Replace(bytes_.size(), bytes_.size(), text);
    return;
  }
  // Later sections of the name first, so the first one's offsets stay valid.
  for (;;) {
    // The scan runs on to the last match, so duplicates go from the back of the file, and the
    // first header keeps its index.
    long later = -1;
    for (size_t i = SectionEnd(static_cast<size_t>(header)); i < lines_.size(); ++i)
      if (lines_[i].kind == Line::kSection && NameIs(lines_[i], section)) later = static_cast<long>(i);
    if (later < 0) break;
    size_t end = SectionEnd(static_cast<size_t>(later));
    size_t to = end < lines_.size() ? lines_[end].start : bytes_.size();
    Replace(lines_[static_cast<size_t>(later)].start, to, std::string());
  }
  size_t first = static_cast<size_t>(header) + 1;
  size_t end = SectionEnd(static_cast<size_t>(header));
  size_t last = first;  // one past the section's last key line
  for (size_t i = first; i < end; ++i)
    if (lines_[i].kind == Line::kKey) last = i + 1;
  std::string eol = LineEndAt(static_cast<size_t>(header));
  const Line& head = lines_[static_cast<size_t>(header)];
  std::string text;
  // A header on the file's last line without a line end gets one.
  if (head.start + head.length == head.end) text += eol;
  for (const auto& [key, value] : keys) text += key + "=" + value + eol;
  // Everything from below the header through the last key is replaced, including comments between
  // keys; lines after the last key stay. Without keys, from equals to and the text is simply
  // inserted.
  size_t from = head.end;
  size_t to = last > first ? lines_[last - 1].end : from;
  Replace(from, to, text);
}

}  // namespace platform
