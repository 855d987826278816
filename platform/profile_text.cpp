// Parsing and editing the text of a private-profile file.

#include "platform/profile_text.h"

namespace platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

ProfileText::ProfileText(std::string bytes) : bytes_(std::move(bytes)) { Parse(); }

void ProfileText::Parse() {
  lines_.clear();
  size_t position = 0;
  while (position < bytes_.size()) {
    size_t newline = bytes_.find('\n', position);
    Line line{};
    line.start = position;
    line.end = newline == std::string::npos ? bytes_.size() : newline + 1;
    size_t contentEnd = newline == std::string::npos ? bytes_.size() : newline;
    if (contentEnd > position && bytes_[contentEnd - 1] == '\r') --contentEnd;
    line.length = contentEnd - position;
    line.kind = Line::kOther;
    std::string text = Trim(bytes_.substr(position, line.length));
    if (!text.empty() && text[0] == '[') {
      size_t close = text.find(']');
      line.kind = Line::kSection;
      line.name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else if (!text.empty() && text[0] != ';') {
      size_t equals = text.find('=');
      if (equals != std::string::npos) {
        std::string key = Trim(text.substr(0, equals));
        if (!key.empty()) {
          std::string value = Trim(text.substr(equals + 1));
          if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
              value.back() == value[0])
            value = value.substr(1, value.size() - 2);
          line.kind = Line::kKey;
          line.name = key;
          line.value = value;
        }
      }
    }
    lines_.push_back(line);
    position = line.end;
  }
}

long ProfileText::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::kSection && SameNoCase(lines_[i].name, section))
      return static_cast<long>(i);
  return -1;
}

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
    if (lines_[i].kind == Line::kKey && SameNoCase(lines_[i].name, key)) return lines_[i].value;
  return std::nullopt;
}

std::vector<std::string> ProfileText::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  long header = FindSection(section);
  if (header < 0) return keys;
  size_t end = SectionEnd(static_cast<size_t>(header));
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
    if (lines_[i].kind == Line::kKey) keys.push_back(lines_[i].name);
  return keys;
}

std::vector<std::string> ProfileText::Sections() const {
  std::vector<std::string> sections;
  for (const Line& line : lines_) {
    if (line.kind != Line::kSection) continue;
    bool seen = false;
    for (const std::string& name : sections) seen = seen || SameNoCase(name, line.name);
    if (!seen) sections.push_back(line.name);
  }
  return sections;
}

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

void ProfileText::Replace(size_t start, size_t end, const std::string& text) {
  bytes_.replace(start, end - start, text);
  Parse();
}

void ProfileText::SetValue(const std::string& section, const std::string& key,
                           const std::string& value) {
  long header = FindSection(section);
  if (header < 0) {
    std::string eol = DefaultLineEnd();
    std::string text;
    if (!bytes_.empty() && bytes_.back() != '\n') text += eol;
    text += "[" + section + "]" + eol + key + "=" + value + eol;
    Replace(bytes_.size(), bytes_.size(), text);
    return;
  }
  size_t end = SectionEnd(static_cast<size_t>(header));
  size_t lastKey = static_cast<size_t>(header);
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
    if (lines_[i].kind != Line::kKey) continue;
    if (SameNoCase(lines_[i].name, key)) {
      const Line& line = lines_[i];
      std::string raw = bytes_.substr(line.start, line.length);
      if (Trim(raw.substr(raw.find('=') + 1)) == value) return;
      Replace(line.start, line.start + line.length, line.name + "=" + value);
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
  for (;;) {
    size_t end = SectionEnd(static_cast<size_t>(header));
    size_t found = end;
    for (size_t i = static_cast<size_t>(header) + 1; i < end && found == end; ++i)
      if (lines_[i].kind == Line::kKey && SameNoCase(lines_[i].name, key)) found = i;
    if (found == end) return;
    Replace(lines_[found].start, lines_[found].end, std::string());
  }
}

void ProfileText::DeleteSection(const std::string& section) {
  for (long header = FindSection(section); header >= 0; header = FindSection(section)) {
    size_t end = SectionEnd(static_cast<size_t>(header));
    size_t to = end < lines_.size() ? lines_[end].start : bytes_.size();
    Replace(lines_[static_cast<size_t>(header)].start, to, std::string());
  }
}

}  // namespace platform
