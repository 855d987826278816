// Reads the include lines of a source tree and finds those that reach above their folder's layer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layering {

struct Layer {
  std::string Folder;                // "net", "platform/owl": relative to the source tree
  std::vector<std::string> Visible;  // folders its sources may include: its own and beneath
  bool Qt;                           // whether its sources may include Qt's headers
};

struct Violation {
  std::string File;     // relative to the source tree
  int Line;             // 1-based
  std::string Include;  // the included name as written, between its quotes or brackets
};

// The layers as the build defines them.
const std::vector<Layer>& BuildLayers();

// Every include, in the files of every layer's folder (those of a nested layer's folder count as
// that layer's), of a folder the layer may not see: a higher layer, a folder that is no layer, or
// Qt where the layer is not built on it. An include without a folder is of the file's own folder.
std::vector<Violation> FindViolations(const std::filesystem::path& root,
                                      const std::vector<Layer>& layers);

}  // namespace layering
