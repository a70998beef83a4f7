#pragma once
// How an update replaces the installed application: the folder it was installed as, and
// the exchange of two folders in one step where the file system offers it.
#include <filesystem>

namespace kvor::shell {

class FileSwap {
 public:
  virtual ~FileSwap() = default;
  /// The folder the application was installed as (see update_install.hpp); empty when it
  /// was not installed that way (a build folder, a distribution package).
  virtual std::filesystem::path application_dir() = 0;
  /// Exchanges two folders in one atomic step where the file system offers it; false when
  /// it does not (the installer then uses two renames). Called on the worker.
  virtual bool exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) = 0;
};

}  // namespace kvor::shell
