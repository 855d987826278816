/*
 * Checks the include lines of a source tree against a table of layers. For each layer it collects
 * the source files of its folder, takes the included name out of each line and asks whether the
 * layer may see the folder that name belongs to. Lines are judged singly and as plain text, so an
 * include inside a block comment or a disabled branch counts as well. The table is compiled in
 * from layer_table.inc, but the search takes it as an argument.
 */
#include "layering/layer_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace layering {

namespace {

// The layer that owns a path of the tree: the one with the longest folder it lies in.
const Layer* OwnerOf(const std::string& path, const std::vector<Layer>& layers) {
  // "platform/owl/dialog.h" lies in both "platform" and "platform/owl"; the longer folder wins.
  // The result points into layers, or is null when no folder fits.
  const Layer* owner = nullptr;
  for (const Layer& layer : layers) {
    // The slash after the folder keeps "network/a.h" out of "net". The size test comes first, so
    // that index is within the path.
    bool inside = path.size() > layer.Folder.size() && path.starts_with(layer.Folder) &&
                  path[layer.Folder.size()] == '/';
    if (inside && (!owner || layer.Folder.size() > owner->Folder.size())) owner = &layer;
  }
  return owner;
}

// The name of an include line with its delimiter ('"' or '<'); an empty name when the line is
// none.
std::string IncludeOf(const std::string& line, char& delimiter) {
  size_t at = line.find_first_not_of(" \t");
  // Blanks may stand before and after the '#', so "  #  include" is recognised too.
  if (at == std::string::npos || line[at] != '#') return {};
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) return {};
  // Callers may use the delimiter only when the returned name is not empty.
  delimiter = line[at];
  size_t end = line.find(delimiter == '"' ? '"' : '>', at + 1);
  if (end == std::string::npos) return {};
  return line.substr(at + 1, end - at - 1);
}

bool IsQtHeader(const std::string& name) {
  // Matches names such as QString and QtCore: a Q followed by a capital or a t.
  return name.size() > 1 && name[0] == 'Q' &&
         (std::isupper(static_cast<unsigned char>(name[1])) || name[1] == 't');
}

bool Allowed(const Layer& layer, const std::string& name, char delimiter,
             const std::vector<Layer>& layers) {
  if (delimiter == '<') return layer.Qt || !IsQtHeader(name);
  // A quoted name without a folder means the file's own folder. Any other must belong to a layer
  // listed as visible; one that no layer owns is refused.
  if (name.find('/') == std::string::npos) return true;
  const Layer* target = OwnerOf(name, layers);
  return target && std::find(layer.Visible.begin(), layer.Visible.end(), target->Folder) !=
                       layer.Visible.end();
}

bool IsSource(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  return extension == ".h" || extension == ".cpp" || extension == ".inc";
}

}  // namespace

std::vector<Violation> FindViolations(const std::filesystem::path& root,
                                      const std::vector<Layer>& layers) {
  std::vector<Violation> found;
  for (const Layer& layer : layers) {
    std::filesystem::path folder = root / layer.Folder;
    // A tree need not contain every layer, so the tests can work with a single file.
    if (!std::filesystem::is_directory(folder)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
      std::string relative = std::filesystem::relative(file, root).generic_string();
      // Compares addresses within the same vector. Scanning "platform" also meets the files of
      // "platform/owl"; they are left to their own layer and so reported once.
      if (OwnerOf(relative, layers) != &layer) continue;
      std::ifstream in(file);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        char delimiter = 0;
        std::string name = IncludeOf(line, delimiter);
        if (!name.empty() && !Allowed(layer, name, delimiter, layers))
          found.push_back({relative, number, name});
      }
    }
  }
  return found;
}

const std::vector<Layer>& BuildLayers() {
  // Built on the first call and kept until the program ends, so references into it stay valid.
  static const std::vector<Layer> layers = {
#include "layer_table.inc"
  };
  return layers;
}

}  // namespace layering
