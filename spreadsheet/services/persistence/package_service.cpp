/*
 * Saves a whole workbook into one zip archive and reads it back. The archive holds one cell list
 * per sheet, index members, a metadata text and a manifest, and a sheet is paired with its cell
 * list by position. Saving streams the cells first, then the indexes and metadata, then the
 * manifest, counting bytes against size limits on the way. Loading takes the manifest first,
 * creates empty sheets from it, restores metadata and indexes, then reads the cells and finally
 * the merged cells. Unreadable metadata or cell text costs only that part, while a member that
 * does not inflate ends the load with an error result.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/task_pool.h"
#include "platform/unicode.h"
#include "platform/uuid.h"
#include "platform/zip_archive.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/services/indexing/columns/compact_column.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/persistence/compression_handler.h"
#include "spreadsheet/services/persistence/package_metadata.h"
#include "spreadsheet/services/persistence/persistence_service.h"

namespace tablarium {

namespace fs = std::filesystem;
using platform::pathFromUtf8;
using platform::pathToUtf8;

// Linear search by exact, case-sensitive name; of sheets with equal names the first is returned.
// The workbook keeps ownership, so the pointer is good only while the sheet is in it, and it is
// null when no name matches.
Sheet* LoadedWorkbook::findSheet(std::string_view name) const {
  for (const auto& s : sheets)
    if (s->getName() == name) return s.get();
  return nullptr;
}

// A manager the sheet already has wins over the factory, so calling this again does not replace
// live indexes. The result is null only when the sheet has no manager and the factory is empty, or
// when the factory itself yields null; callers have to check.
std::shared_ptr<IIndexManager> getOrCreateIndexManager(Sheet& sheet,
                                                       const IndexManagerFactory& factory) {
  if (sheet.hasIndexManager()) return sheet.getIndexManager();
  if (!factory) return nullptr;
  sheet.setIndexManager(factory());
  return sheet.getIndexManager();
}

// ------------------------------------------------------------------ manifest

std::string manifestText(const PackageManifest& m) {
  // Each field is written, false flags included, although parseManifest insists only on sheetCount
  // and sheetNames.
  const Json j{{"application", m.application},
               {"created", m.created},
               {"hasIndexes", m.hasIndexes},
               {"hasMergedCells", m.hasMergedCells},
               {"hasNamedRanges", m.hasNamedRanges},
               {"hasStyles", m.hasStyles},
               {"modified", m.modified},
               {"sheetCount", m.sheetCount},
               {"sheetNames", m.sheetNames},
               {"version", m.version}};
  return writeJsonText(j, JsonLayout::Compact);
}

// Strict about the two fields that a load is built on and lenient about the others: a missing
// optional field keeps its default, but one that is present still goes through the typed reader
// for its kind. Keys not asked for here are ignored.
PackageManifest parseManifest(const std::string& text) {
  Json j;
  try {
    j = parseJsonText(text);
  } catch (const std::exception& ex) {
    throw InvalidFormatException(std::string("Invalid JSON in manifest: ") + ex.what());
  }
  jsonObject(j);
  PackageManifest m;
  // Set before the fields are read, so that it survives only when the text names no application.
  m.application = "Unknown";
  if (j.contains("version")) m.version = jsonString(j["version"]);
  if (j.contains("created")) m.created = jsonString(j["created"]);
  if (j.contains("modified")) m.modified = jsonString(j["modified"]);
  if (j.contains("application")) m.application = jsonString(j["application"]);
  if (!j.contains("sheetCount"))
    throw InvalidFormatException("Missing required field 'sheetCount' in manifest");
  try {
    // Read as signed so that a negative count can be told apart; cast straight to unsigned, -1
    // would become a huge count. The exception thrown for it is caught just below and leaves as
    // InvalidFormatException like the other sheetCount failures.
    const std::int64_t n = jsonInteger(j["sheetCount"]);
    if (n < 0) throw InvalidValueException("sheetCount is negative");
    m.sheetCount = static_cast<std::uint64_t>(n);
  } catch (const std::exception& ex) {
    throw InvalidFormatException(std::string("Invalid sheetCount in manifest: ") + ex.what());
  }
  // The names are required, but their number is not compared with sheetCount here; load settles a
  // difference.
  for (const auto& name : jsonArray(jsonRequire(j, "sheetNames")))
    m.sheetNames.push_back(jsonString(name));
  // Writes to the flag only when the key is there, which leaves the default from PackageManifest
  // in place otherwise.
  const auto flag = [&](const char* key, bool& value) {
    if (j.contains(key)) value = jsonBool(j[key]);
  };
  flag("hasIndexes", m.hasIndexes);
  flag("hasStyles", m.hasStyles);
  flag("hasMergedCells", m.hasMergedCells);
  flag("hasNamedRanges", m.hasNamedRanges);
  return m;
}

void writeManifest(const PackageManifest& manifest, const std::string& path) {
  platform::atomicReplace(pathFromUtf8(path), manifestText(manifest));
}

// Throws on an unreadable file or bad content; readFileInfo turns that into an error result.
PackageManifest readManifest(const std::string& path) {
  return parseManifest(platform::readWholeFile(pathFromUtf8(path)));
}

// ------------------------------------------------------------------ save and load

namespace {

// The text from the last "." of the last path component; a leading "." does not count.
std::string extensionOf(const std::string& path) {
  // Both separators count, so a dot in a folder name is not taken for an extension: "v1.2/book"
  // gives an empty text, and "v1.2/book.old.nxl" gives ".nxl".
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

// The error code form of remove_all reports file system errors in ec, where they are dropped, and
// a folder that does not exist is no error. FolderGuard calls this from its destructor, where an
// escaping exception would end the process.
void removeQuietly(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(pathFromUtf8(folder), ec);
}

// Removes the folder on every way out.
struct FolderGuard {
  std::string folder;
  ~FolderGuard() { removeQuietly(folder); }
};

// Brings marked indexes up to date before their bytes are saved. It only looks at columns 0 to 99,
// and does nothing for a sheet without a manager or while the manager is already rebuilding.
void syncIndexes(Sheet& sheet, const IndexManagerFactory& factory) {
  const auto manager = getOrCreateIndexManager(sheet, factory);
  if (manager == nullptr || manager->isRebuilding()) return;
  for (std::uint64_t c = 0; c < 100; ++c) {
    if (!manager->hasIndex(c)) continue;
    const auto info = manager->getIndexInfo(c);
    // One index with the rebuilding mark is enough: the data of every non-empty indexed column in
    // the range is then collected and handed over in a single call, after which the search ends.
    // With indexes on columns 2 and 5 and only 5 marked, both columns are passed.
    if (!info || !info->rebuilding) continue;
    std::map<std::uint64_t, ColumnValues> columns;
    for (std::uint64_t k = 0; k < 100; ++k) {
      if (!manager->hasIndex(k)) continue;
      auto data = sheet.getColumnDataForIndex(k);
      if (!data.empty()) columns.emplace(k, std::move(data));
    }
    manager->rebuildDirtyIndexes(columns);
    return;
  }
}

// The indexes a loaded sheet still misses are built on its manager's pool after the load
// returns: the columns are copied here, side by side, while nothing else can write to the sheet,
// and searches read the cells until each index is in.
void buildMissingIndexesInBackground(Sheet& sheet,
                                     const SheetIndexUpkeep::MissingIndexes& missing) {
  // The raw pointer stays good because the sheet keeps its manager. Any other kind of manager has
  // no background build, so its indexes are built here, one after the other, before the function
  // returns.
  auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet.getIndexManager().get());
  if (adapter == nullptr) {
    for (const auto& [column, hint] : missing) {
      const ColumnValues values = sheet.getColumnDataForIndex(column);
      if (!values.empty()) sheet.getIndexManager()->buildIndex(column, values, hint);
    }
    return;
  }
  // One slot per missing index, and each task writes only the slots of its own range, so the tasks
  // need no lock. A slot left null marks a column without data, for which no index is built.
  std::vector<std::shared_ptr<const CompactColumn>> copies(missing.size());
  platform::TaskPool::shared().parallelFor(
      0, missing.size(), 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) {
          const std::uint64_t column = missing[k].first;
          // Straight from the store while logical columns are the physical ones.
          CompactColumn copy = sheet.isColumnOrderModified()
                                   ? CompactColumn(sheet.getColumnDataForIndex(column))
                                   : CompactColumn::ofSheetColumn(sheet, column);
          if (!copy.empty()) copies[k] = std::make_shared<const CompactColumn>(std::move(copy));
        }
      });
  // The builds are queued only after all the copying is done. From here on they work from the
  // copies and not from the sheet, so the caller may change cells again.
  for (std::size_t k = 0; k < missing.size(); ++k)
    if (copies[k])
      adapter->buildIndexAsync(missing[k].first, std::move(copies[k]), missing[k].second, false);
}

}  // namespace

// Works through one callback that produces the archive bytes, so the limits are enforced by
// throwing out of it: the exception passes through atomicReplace, which leaves the target alone,
// and becomes an error result at the bottom. Sheets are borrowed, but not untouched, since syncing
// can rebuild their indexes and a missing manager can be created.
Result<void> PersistenceService::save(const PackageWorkbook& workbook, const std::string& path) {
  try {
    csvHandler_ = std::make_unique<CSVDataHandler>();
    JSONMetadataHandler json;
    std::string target = path;
    // The suffix is added, not swapped: "book" becomes "book.nxl" and "book.v2" becomes
    // "book.v2.nxl".
    if (extensionOf(target) != ".nxl") target += ".nxl";
    if (workbook.sheets.empty()) return Result<void>::err("A workbook package needs a sheet");
    if (workbook.sheets.size() > kMaxPackageSheets)
      return Result<void>::err("Too many sheets for a package (" +
                               std::to_string(workbook.sheets.size()) + ")");

    removeQuietly(workFolder_);
    FolderGuard guard{workFolder_};
    // The members go straight into the archive, each deflated on the pool while the next bytes
    // are formatted; the archive goes to a temporary file renamed over the target at the end,
    // so a failure anywhere (a limit the load would refuse included) keeps the old file.
    platform::atomicReplace(pathFromUtf8(target), [&](const platform::ChunkWriter& out) {
      // Counts the bytes leaving the zip writer, which are the compressed ones plus the archive's
      // own records. The check runs before the bytes are passed on, so the temporary file does not
      // grow past the limit.
      std::uint64_t archived = 0;
      platform::ZipWriter zip(
          [&](std::string_view bytes) {
            archived += bytes.size();
            if (archived > kMaxPackageBytes)
              throw OutOfRangeException("Archive would be larger than " +
                                        std::to_string(kMaxPackageBytes) + " bytes");
            out(bytes);
          },
          kPackageDeflateLevel);
      // Running total of uncompressed bytes over all members, cell lists, indexes and both JSON
      // texts alike. It is separate from the archived count because well-compressed data can stay
      // small in the file and still be too large when expanded.
      std::uint64_t expanded = 0;
      const auto count = [&](std::uint64_t bytes) {
        expanded += bytes;
        if (expanded > kMaxPackageExpandedBytes)
          throw OutOfRangeException("Workbook is too large for a package");
      };

      std::vector<std::string> names;
      // The position becomes the member name, counted from 0, so the first sheet is
      // "data/sheet0.csv". The names list is filled in the same order, and load relies on that to
      // match a cell list with its sheet.
      for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        Sheet& sheet = *workbook.sheets[i];
        const std::string member = "data/sheet" + std::to_string(i) + ".csv";
        TBL_LOG("[DEBUG] ", "Writing CSV: ", member);
        zip.add(member, platform::kZipDeflate, [&](const platform::ZipSink& sink) {
          std::uint64_t written = 0;
          csvHandler_->writeCellList(sheet, [&](std::string_view bytes) {
            written += bytes.size();
            // What the load would refuse is refused here, before the old file is touched.
            if (written > kMaxPackageMemberBytes)
              throw OutOfRangeException("Sheet '" + sheet.getName() +
                                        "' is too large for a package");
            count(bytes.size());
            sink(bytes);
          });
        });
        names.push_back(sheet.getName());
      }
      TBL_LOG("[DEBUG] ", "Saved ", workbook.sheets.size(), " sheets");
      // Has to come before buildMetadata, which hands out the index bytes; synced later, the
      // rebuilt indexes would miss the archive.
      if (syncIndexesOnSave_)
        for (Sheet* sheet : workbook.sheets) syncIndexes(*sheet, indexFactory_);

      // The callback adds each index as its own member while the metadata is still being built, so
      // index members precede metadata.json in the archive. Load looks members up by name and does
      // not depend on that order.
      const Json metadata = json.buildMetadata(
          workbook,
          [&](const std::string& name, const IndexBytes& bytes) {
            if (bytes.size() > kMaxPackageMemberBytes)
              throw OutOfRangeException("Indexes of a sheet are too large for a package");
            count(bytes.size());
            zip.add("data/" + name, platform::kZipDeflate,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
          },
          indexFactory_);
      const std::string metadataText = writeJsonText(metadata, JsonLayout::Indented);
      count(metadataText.size());
      zip.add("metadata.json", platform::kZipDeflate, metadataText);

      PackageManifest manifest;
      manifest.created = manifest.modified = platform::localTimeText();
      manifest.sheetCount = workbook.sheets.size();
      manifest.sheetNames = names;
      manifest.hasIndexes = syncIndexesOnSave_;
      manifest.hasStyles = true;
      for (Sheet* sheet : workbook.sheets)
        if (!sheet->getMergedRegions().empty()) manifest.hasMergedCells = true;
      const std::string manifestJson = manifestText(manifest);
      count(manifestJson.size());
      zip.add("manifest.json", platform::kZipDeflate, manifestJson);
      // Finishing inside the callback sends the closing archive bytes through the size check and
      // into the temporary file before that file replaces the target.
      zip.finish();
    });
    return Result<void>::ok();
  } catch (const std::exception& ex) {
    removeQuietly(workFolder_);
    return Result<void>::err(ex.what());
  }
}

// Checks go from cheap to costly: existence, extension and file size, then the archive's limits,
// then the manifest, and only then are sheets created. Failures up to that point return an error
// with its own text; an exception nobody handled nearer gets the general prefix at the bottom.
Result<LoadedWorkbook> PersistenceService::load(const std::string& path) {
  using R = Result<LoadedWorkbook>;
  try {
    csvHandler_ = std::make_unique<CSVDataHandler>();
    JSONMetadataHandler json;
    const fs::path file = pathFromUtf8(path);
    if (!fs::exists(file)) return R::err("File not found: " + path);
    const std::string ext = extensionOf(path);
    // Compared in lower case, so "Book.NXL" is accepted as well.
    if (platform::toLower(ext) != ".nxl")
      return R::err("Invalid file format. Expected .nxl file, got: " + ext);
    const auto size = fs::file_size(file);
    if (size == 0) return R::err("File is empty: " + path);
    if (size > kMaxPackageBytes)
      return R::err("File is too large (>1GB). Possibly corrupted: " + path);

    removeQuietly(workFolder_);
    FolderGuard guard{workFolder_};
    // The archive is read in place: each member is inflated straight into what reads it, the
    // cell lists while they are parsed. A member that fails to inflate fails the whole load.
    const auto corrupted = [](const std::string& what) {
      return R::err(std::string("Invalid or corrupted NXL file. Not a valid ZIP archive: ") + what);
    };
    // Optional so that the reader can be opened inside the try block and still live on for the
    // lambdas and reads below.
    std::optional<platform::ZipReader> zip;
    try {
      zip.emplace(file);
      checkExtractLimits(*zip, ExtractLimits{kMaxPackageMemberBytes, kMaxPackageExpandedBytes});
    } catch (const std::exception& ex) {
      return corrupted(ex.what());
    }
    std::set<std::string> consumed;
    // Looks up a member and notes it as consumed, which exempts it from the whole-archive check
    // near the end. A folder entry with the wanted name counts as missing.
    const auto member = [&](const std::string& name) -> const platform::ZipMemberInfo* {
      const platform::ZipMemberInfo* m = zip->find(name);
      if (m == nullptr || m->isFolder()) return nullptr;
      consumed.insert(m->name);
      return m;
    };
    // What a member that fails to inflate said (set on the cell lists' producer thread, read
    // after it has ended).
    std::string damage;
    // Keeps the first message only. The handlers that rethrow after calling this may have their
    // exception swallowed or logged further out, so the text is what tells a damaged archive from
    // content that merely could not be parsed.
    const auto noteDamage = [&damage](const std::exception& ex) {
      if (damage.empty()) damage = ex.what();
    };

    const platform::ZipMemberInfo* manifestMember = member("manifest.json");
    if (manifestMember == nullptr) return R::err("Invalid NXL format: missing manifest.json");
    std::string manifestText;
    try {
      manifestText = zip->expandToString(*manifestMember);
    } catch (const std::exception& ex) {
      return corrupted(ex.what());
    }
    PackageManifest manifest;
    try {
      manifest = parseManifest(manifestText);
    } catch (const std::exception& ex) {
      return R::err(std::string("Corrupted manifest.json: ") + ex.what());
    }
    if (manifest.sheetCount == 0) return R::err("Invalid manifest: no sheets defined");
    if (manifest.sheetCount > kMaxPackageSheets)
      return R::err("Invalid manifest: too many sheets (" + std::to_string(manifest.sheetCount) +
                    ")");
    // A mismatch is only logged, because the count decides: with a count of 3 and the names "A"
    // and "B", the third sheet is called "Sheet3", and with more names than the count the surplus
    // is ignored.
    if (manifest.sheetCount != manifest.sheetNames.size())
      TBL_LOG("[WARNING] ", "Sheet count mismatch in manifest: ", manifest.sheetCount,
              " sheets but ", manifest.sheetNames.size(), " names");
    if (manifest.version != "1.0")
      return R::err("Incompatible file version: " + manifest.version + " (expected 1.0)");

    LoadedWorkbook workbook;
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < manifest.sheetCount; ++i) {
      names.push_back(i < manifest.sheetNames.size() ? manifest.sheetNames[i]
                                                     : "Sheet" + std::to_string(i + 1));
      // Sheets and their index managers must exist before the metadata is read, since that step
      // restores settings and indexes into them.
      workbook.sheets.push_back(std::make_unique<Sheet>(names.back()));
      if (indexFactory_) workbook.sheets.back()->setIndexManager(indexFactory_());
    }

    std::vector<PendingMergedCells> pending;
    if (const platform::ZipMemberInfo* m = member("metadata.json")) {
      std::string text;
      try {
        text = zip->expandToString(*m);
      } catch (const std::exception& ex) {
        return corrupted(ex.what());
      }
      // Hands the bytes of one index member to the metadata reader. False means the archive has no
      // such member, which is not damage; a member that fails to inflate is noted and thrown.
      const IndexFileSource indexFiles = [&](const std::string& name, IndexBytes& bytes) {
        const platform::ZipMemberInfo* index = member("data/" + name);
        if (index == nullptr) return false;
        // The declared size is only a claim: room grows with what really arrives.
        bytes.clear();
        // Reserves the smaller of the declared size and a bound taken from the compressed size. A
        // member of 100 compressed bytes that declares a gigabyte reserves 100 * 1032 + 1024 =
        // 104224 bytes.
        bytes.reserve(static_cast<std::size_t>(
            std::min(index->uncompressedSize, index->compressedSize * 1032 + 1024)));
        try {
          zip->expand(*index,
                      [&](std::string_view b) { bytes.insert(bytes.end(), b.begin(), b.end()); });
        } catch (const std::exception& ex) {
          noteDamage(ex);
          throw;
        }
        return true;
      };
      try {
        pending = json.readMetadataText(workbook, text, indexFiles, indexFactory_);
      } catch (const std::exception& ex) {
        TBL_LOG("[WARNING] ", "Failed to load some metadata: ", ex.what());
        TBL_LOG("         ", "File will be loaded with default settings");
        pending.clear();
      }
      // Checked apart from the catch above, so an index that did not inflate fails the load
      // whether or not the metadata reader let its exception through.
      if (!damage.empty()) return corrupted(damage);
    }

    for (std::uint64_t t = 0; t < manifest.sheetCount; ++t) {
      const platform::ZipMemberInfo* data = member("data/sheet" + std::to_string(t) + ".csv");
      if (data == nullptr) {
        // A sheet without a cell list stays in the workbook, empty of cells, so the positions of
        // the others do not shift.
        TBL_LOG("[WARNING] ", "Missing data file for sheet", t, ". Skipping.");
        continue;
      }
      Sheet* sheet = workbook.findSheet(names[t]);
      if (sheet == nullptr) continue;
      // The indexes restored above were built from these very cells.
      sheet->setAutoIndexing(false, {}, SheetIndexUpkeep::WritesWhileOff::Indexed);
      try {
        // The member is inflated straight into the reader's windows.
        csvHandler_->readCellList(*sheet, [&](CellListRoom& room) {
          // Inflating and parsing share the reader's buffers: take hands out room to write into
          // and filled reports it written, so the text is never held whole as one string.
          try {
            zip->expandInPlace(*data,
                               platform::ZipRoom{[&room](std::size_t n) { return room.take(n); },
                                                 [&room] { room.filled(); }});
          } catch (const std::exception& ex) {
            noteDamage(ex);
            throw;
          }
        });
      } catch (const std::exception& ex) {
        // Damage ends the load, whereas a cell list that inflates but cannot be parsed costs only
        // this sheet. Automatic indexing was switched off above and has to be switched on again
        // before moving to the next one.
        if (!damage.empty()) return corrupted(damage);
        sheet->setAutoIndexing(true);
        TBL_LOG("[WARNING] ", "Failed to load data for sheet '", names[t], "': ", ex.what());
        TBL_LOG("         ", "Sheet will be empty");
        continue;
      }
      // The lambda holds the plain sheet pointer. The sheet is owned through a unique_ptr, so its
      // address stays the same when the workbook is moved into the result.
      sheet->setAutoIndexing(true, [sheet](const SheetIndexUpkeep::MissingIndexes& missing) {
        buildMissingIndexesInBackground(*sheet, missing);
      });
    }

    // Members nothing read are still checked whole, as an unpack would.
    try {
      for (const auto& m : zip->members())
        if (!m.isFolder() && consumed.count(m.name) == 0) zip->expand(m, [](std::string_view) {});
    } catch (const std::exception& ex) {
      return corrupted(ex.what());
    }

    // Merged regions wait until now because the metadata was read while the sheets had no cells. A
    // failure here is logged and the workbook is returned all the same.
    try {
      json.restorePendingMergedCells(workbook, pending);
    } catch (const std::exception& ex) {
      TBL_LOG("[WARNING] ", "Failed to restore some merged cells: ", ex.what());
    }
    return R::ok(std::move(workbook));
  } catch (const std::exception& ex) {
    removeQuietly(workFolder_);
    return R::err(std::string("Failed to load file: ") + ex.what());
  }
}

// Unpacks just the manifest and parses it, without load's checks on version and sheet count, so it
// can describe a package that load would refuse.
Result<PackageManifest> PersistenceService::readFileInfo(const std::string& path) {
  using R = Result<PackageManifest>;
  try {
    CompressionHandler zip;
    if (!fs::exists(pathFromUtf8(path))) return R::err("File not found: " + path);
    // A folder with a random name for each call, separate from workFolder_, so this neither
    // disturbs nor depends on the folder that save and load clear.
    const std::string info =
        pathToUtf8(platform::tempDirectory() / ("info_" + platform::randomUuid()));
    FolderGuard guard{info};
    try {
      fs::create_directories(pathFromUtf8(info));
      zip.extractFile(path, "manifest.json", info, kMaxPackageMemberBytes);
      const fs::path manifest = pathFromUtf8(info) / "manifest.json";
      if (!fs::is_regular_file(manifest)) return R::err("Invalid file format: missing manifest");
      // The manifest is parsed into the result before the guard removes the folder, since locals
      // are destroyed after the return value is built.
      return R::ok(readManifest(pathToUtf8(manifest)));
    } catch (const std::exception& ex) {
      return R::err(std::string("Failed to read file info: ") + ex.what());
    }
  } catch (const std::exception& ex) {
    return R::err(std::string("Failed to read file info: ") + ex.what());
  }
}

}  // namespace tablarium
