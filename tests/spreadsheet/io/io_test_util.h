#pragma once
// Fixture paths and scratch files for the CSV tests.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/uuid.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "tests/support/test_data_dir.h"

namespace tablarium::testing {

inline std::string fixturePath(std::string_view name) {
  return std::string(testDataDir()) + "/csv/" + std::string(name);
}

// A folder of its own under the temporary directory, removed with the object.
class ScratchDir {
 public:
  // A random name: test programs run side by side, and under Wine every process gets the
  // same heap addresses, so an address or a counter would collide between programs.
  ScratchDir() {
    dir_ = platform::tempDirectory() /
           platform::pathFromUtf8("tablarium_csv_test_" + platform::randomUuid());
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes the bytes as they are (binary) and returns the file's UTF-8 path.
  std::string write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path p = dir_ / std::string(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return platform::pathToUtf8(p);
  }
  std::string path(std::string_view name) const {
    return platform::pathToUtf8(dir_ / std::string(name));
  }

 private:
  std::filesystem::path dir_;
};

inline std::string readAll(const std::string& utf8Path) {
  return platform::readWholeFile(platform::pathFromUtf8(utf8Path));
}

// The fields of every record of a comma-separated file, as the import reads them.
inline std::vector<std::vector<std::string>> recordsOf(const std::string& path) {
  CsvFileReader reader(path, ',');
  CsvRecord r;
  std::vector<std::vector<std::string>> out;
  while (reader.next(r)) out.push_back(splitCsvRecord(trimCsvText(r.text), ','));
  return out;
}

}  // namespace tablarium::testing
