// LoadLibrary's search: the program's folder, then the configuration's, never the current one.

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>

#include "platform/library.h"
#include "support/temp_drive.h"

namespace {

using testsupport::TempDrive;
namespace fs = std::filesystem;

// A shared object the process has loaded anyway, to copy into the folders.
std::string SampleLibrary() {
  Dl_info info;
  // std::cos is overloaded, so the typed pointer is what picks the double version and gives dladdr
  // a single address to look up.
  double (*cosine)(double) = std::cos;
  if (dladdr(reinterpret_cast<void*>(cosine), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

// The file a loaded library's "cos" comes from, or empty.
std::string LoadedFrom(const char* name) {
  HMODULE module = LoadLibrary(name);
  if (module == nullptr) return "";
  FARPROC procedure = GetProcAddress(module, "cos");
  EXPECT_NE(procedure, nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchEntryPoint"), nullptr);
  std::string file;
  Dl_info info;
  // The address has to be looked up while the module is still loaded, since after FreeLibrary it
  // may belong to nothing.
  if (procedure != nullptr && dladdr(reinterpret_cast<void*>(procedure), &info) != 0)
    file = info.dli_fname;
  double (*cosine)(double) = reinterpret_cast<double (*)(double)>(procedure);
  if (cosine != nullptr) {
    EXPECT_EQ(cosine(0.0), 1.0);
  }
  EXPECT_TRUE(FreeLibrary(module));
  return file;
}

TEST(Library, SearchesTheProgramAndConfigurationFoldersOnly) {
  std::string sample = SampleLibrary();
  // With a static maths library, dladdr names the test program itself, whose path normally has no
  // ".so", and there is no shared object to copy.
  if (sample.empty() || sample.find(".so") == std::string::npos)
    GTEST_SKIP() << "the maths library is linked statically";
  TempDrive drive;
  std::string program = drive.Folder() + "/program";
  std::string config = drive.Folder() + "/config";
  std::string current = drive.Folder() + "/current";
  for (const std::string& folder : {program, config, current}) fs::create_directories(folder);
  // The copies are alike, so only the path that comes back tells which folder won; both.so lies in
  // two folders to show that the program's comes first.
  fs::copy_file(sample, config + "/check.dll");
  fs::copy_file(sample, config + "/both.so");
  fs::copy_file(sample, program + "/both.so");
  fs::copy_file(sample, current + "/here.so");
  fs::copy_file(sample, drive.HostPath("check.so"));
  platform::SetLibraryFolders(program, config);

  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(current.c_str()), 0);
  // An empty file means that the load must fail. "C:\\CHECK" has to reach check.so, so a drive
  // path is matched without regard to case and gets ".so" added too.
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"check.dll", config + "/check.dll"},
      {"both.so", program + "/both.so"},
      {"both", program + "/both.so"},  // ".so" added to a name without extension
      {"here.so", ""},                 // never the current directory
      {"./here.so", ""},
      {"c:\\check.so", drive.HostPath("check.so")},
      {"C:\\CHECK", drive.HostPath("check.so")},
      {"missing.so", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadedFrom(c.name), c.file) << c.name;
  // The working directory belongs to the whole process, so later tests would inherit this one.
  ASSERT_EQ(chdir(before), 0);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
