/*
 * Lists the drives as sorted lower-case letters, by marking each dosdevices/ entry that leads to a
 * directory.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "platform/drives.h"

namespace platform {

std::string DriveLetters() {
  bool present[26] = {};
  // Listed even without a link, as Map then takes C: as the host's root.
  present['c' - 'a'] = true;
  std::string folder = DosDevicesFolder() + "/dosdevices";
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory)) {
      const char* name = entry->d_name;
      if (!std::isalpha(static_cast<unsigned char>(name[0])) || name[1] != ':' || name[2] != '\0')
        continue;
      struct stat target;
      std::string path = folder + "/" + name;
      // stat follows the link, so a dangling one is left out.
      if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        present[std::tolower(static_cast<unsigned char>(name[0])) - 'a'] = true;
    }
    closedir(directory);
  }
  // Entries "D:" and "d:" share one slot, giving a single 'd'.
  std::string letters;
  for (int i = 0; i < 26; ++i)
    if (present[i]) letters.push_back(static_cast<char>('a' + i));
  return letters;
}

}  // namespace platform
