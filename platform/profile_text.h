// The text of a private-profile file, parsed in place: questions about sections and keys, and
// edits that change only the lines concerned and leave every other byte as it was.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

class ProfileText {
 public:
  explicit ProfileText(std::string bytes = std::string());

  const std::string& Bytes() const { return bytes_; }

  // The value of key in the first section of that name (first matching key), or nothing.
  std::optional<std::string> Value(const std::string& section, const std::string& key) const;
  // Key names of the first section of that name, in file order.
  std::vector<std::string> Keys(const std::string& section) const;
  // Section names in file order, each spelling once per name.
  std::vector<std::string> Sections() const;

  // Replaces the value (keeping the key's spelling) or adds key=value after the section's last
  // key, creating the section at the end when needed.
  void SetValue(const std::string& section, const std::string& key, const std::string& value);
  // Removes every line of key in the first section of that name.
  void DeleteKey(const std::string& section, const std::string& key);
  // Removes every section of that name with all its lines.
  void DeleteSection(const std::string& section);
  // Gives the first section of that name exactly these keys, in this order, keeping its header
  // and the blank and comment lines after its last key; later sections of the name go. A
  // missing section is made at the end.
  void ReplaceSection(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& keys);

  // Edits from BeginEdits to EndEdits are followed: whether they changed the text, where they
  // changed bytes without moving any, and the text as it was before them.
  void BeginEdits();
  void EndEdits();
  bool Edited() const;
  // The first and last byte changed, where every edit kept the text's length; false otherwise.
  bool EditedInPlace(size_t* first, size_t* last) const;
  std::string BytesBeforeEdits() const;

 private:
  struct Line {
    size_t start;       // offset of the line's first byte
    size_t length;      // without its line end
    size_t end;         // offset after its line end
    enum Kind { kOther, kSection, kKey } kind;
    size_t nameStart;   // section or key name as written, trimmed
    size_t nameLength;
    size_t valueStart;  // key value, trimmed and unquoted
    size_t valueLength;
  };

  bool NameIs(const Line& line, const std::string& name) const;
  std::string NameOf(const Line& line) const { return bytes_.substr(line.nameStart, line.nameLength); }
  std::string ValueOf(const Line& line) const { return bytes_.substr(line.valueStart, line.valueLength); }
  void Parse();
  Line ParseLine(size_t position) const;
  void IndexSections();
  // The line whose text (without its line end) holds the bytes from start to end; -1 if none.
  long LineHolding(size_t start, size_t end) const;
  // Index of the first section header of that name, or -1.
  long FindSection(const std::string& section) const;
  // Index one past the last line of the section whose header is at index.
  size_t SectionEnd(size_t header) const;
  std::string LineEndAt(size_t index) const;
  std::string DefaultLineEnd() const;
  void Replace(size_t start, size_t end, const std::string& text);

  std::string bytes_;
  std::vector<Line> lines_;
  // The first header of each section name, by its lower-case spelling: a file of many users is
  // looked up without a pass over its lines.
  std::unordered_map<std::string, size_t> firstHeaders_;

  // The edits followed: the bytes each in-place change replaced (offset and old bytes, in
  // order), or the whole text as it was once an edit moved bytes.
  bool following_ = false;
  std::vector<std::pair<size_t, std::string>> inPlace_;
  std::optional<std::string> beforeEdits_;
};

}  // namespace platform
