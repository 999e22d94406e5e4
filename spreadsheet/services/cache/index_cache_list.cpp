// IndexCacheManager's list of entries: cache.json, read and written under the cache's lock, and
// the cleanup that keeps the entry folders, the list and its total in step.
#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "spreadsheet/services/cache/cache_files.h"
#include "spreadsheet/services/cache/index_cache_manager.h"

namespace tablarium {
namespace fs = std::filesystem;
using namespace cache_files;
namespace {

constexpr std::int64_t kMaxAgeSeconds = 30LL * 24 * 3600;
// A folder changed, or an entry used, this recently may be one a save is writing right now.
constexpr std::int64_t kGraceSeconds = 3600;
constexpr const char* kListName = "cache.json";

// The plain files of an entry folder and of its "indexes" folder, links not followed.
template <class Visit>
void forEachFile(const fs::path& dir, Visit&& visit) {
  for (const fs::path& folder : {dir, dir / "indexes"}) {
    if (!isPlainDir(folder)) continue;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (isPlainFile(it->path())) visit(it->path());
    }
  }
}

// Whether `name` is one of the files an entry folder (or, `inColumns`, its "indexes" folder)
// keeps.
bool isOwnEntryFile(std::string_view name, bool inColumns) {
  if (inColumns) return isColumnFileName(name);
  return std::any_of(std::begin(kEntryFiles), std::end(kEntryFiles),
                     [name](const char* own) { return name == own; });
}

// The bytes of the entry's own files: a temporary file of a write, finished or not, is no part
// of the entry.
std::int64_t folderSize(const fs::path& dir) {
  std::int64_t total = 0;
  forEachFile(dir, [&](const fs::path& file) {
    if (!isOwnEntryFile(platform::pathToUtf8(file.filename()), file.parent_path() != dir)) return;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (!ec) total += static_cast<std::int64_t>(size);
  });
  return total;
}

// The temporary files of writes of the entry's own files.
std::vector<fs::path> entryTemporaries(const fs::path& dir) {
  std::vector<fs::path> found;
  forEachFile(dir, [&](const fs::path& file) {
    const std::string name = platform::pathToUtf8(file.filename());
    if (isOwnEntryFile(platform::temporaryTarget(name), file.parent_path() != dir))
      found.push_back(file);
  });
  return found;
}

struct TemporariesSwept {
  bool removed = false;  // a killed write's file went
  bool inUse = false;    // a write is running
};

// A temporary file unwritten this long, and not locked by its writer, is a killed write's: a
// running write keeps its lock from a moment after it made the file.
constexpr std::chrono::seconds kLeftoverAge{60};

// Removes the temporary files killed writes left in an entry folder; those still being written,
// or made within the last minute, stay.
TemporariesSwept sweepTemporaries(const fs::path& dir) {
  const std::vector<fs::path> found = entryTemporaries(dir);
  if (found.empty()) return {};
  TemporariesSwept swept;
  for (const fs::path& file : found) {
    const std::string name = platform::pathToUtf8(file.filename());
    const fs::path target =
        file.parent_path() / platform::pathFromUtf8(platform::temporaryTarget(name));
    if (platform::removeLeftovers(target, kLeftoverAge) > 0) swept.removed = true;
  }
  // A write that ended meanwhile took its file away too.
  swept.inUse = !entryTemporaries(dir).empty();
  return swept;
}

// Whether the folder or anything in it changed within the grace time, on the file system's own
// clock; a time that cannot be read counts as lately.
bool changedLately(const fs::path& dir) {
  const fs::file_time_type since =
      fs::file_time_type::clock::now() - std::chrono::seconds(kGraceSeconds);
  bool lately = false;
  const auto check = [&](const fs::path& p) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(p, ec);
    if (ec || t >= since) lately = true;
  };
  check(dir);
  if (isPlainDir(dir / "indexes")) check(dir / "indexes");
  forEachFile(dir, check);
  return lately;
}

std::optional<Json> readMeta(const fs::path& dir) {
  if (!isPlainFile(dir / "meta.json")) return std::nullopt;
  try {
    Json m = readJsonFile(dir / "meta.json");
    if (m.is_object()) return m;
  } catch (const std::exception&) {
    // An unreadable meta.json describes nothing.
  }
  return std::nullopt;
}

// The later of two access times, either of which may be missing.
std::optional<std::int64_t> later(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

double megabytes(std::int64_t bytes) {
  return static_cast<double>(bytes) / 1024 / 1024;
}

}  // namespace

void IndexCacheManager::loadCacheInfo() {
  stats_ = {};
  const fs::path file = root_ / kListName;
  try {
    const platform::FileLock lock(root_ / kLockName);
    if (!isPlainFile(file)) return;
    const Json j = readJsonFile(file);
    if (!j.is_object()) return;
    stats_.entryCount = intOr(j, "entry_count", 0);
    stats_.totalSizeBytes = intOr(j, "total_size_bytes", 0);
    stats_.lastCleanup = intOr(j, "last_cleanup", 0);
    stats_.hits = intOr(j, "hits", 0);
    stats_.misses = intOr(j, "misses", 0);
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to load cache info: ", e.what());
    stats_ = {};
  }
}

Json IndexCacheManager::readList() const {
  const fs::path file = root_ / kListName;
  Json j = Json::object();
  if (isPlainFile(file)) {
    try {
      j = readJsonFile(file);
      if (j.is_object() && j.contains("entries") && j["entries"].is_array()) return j;
    } catch (const std::exception& e) {
      TBL_LOG(kTag, "Warning: cache.json unreadable, listing the entries again: ", e.what());
    }
    if (!j.is_object()) j = Json::object();
  }
  // Lost, the list is made again from the entries themselves rather than started empty, which
  // would leave every folder unlisted.
  Json entries = Json::array();
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::pathToUtf8(it->path().filename());
    if (!isCompactHashName(name) || !isPlainDir(it->path())) continue;
    const std::optional<Json> meta = readMeta(it->path());
    if (!meta || stringAt(*meta, "compact_hash") != name) continue;
    entries.push_back({{"compact_hash", name},
                       {"original_path", stringAt(*meta, "original_path").value_or("")},
                       {"last_accessed", stringAt(*meta, "last_accessed").value_or("")}});
  }
  j["entries"] = std::move(entries);
  return j;
}

void IndexCacheManager::writeList(Json& list) {
  std::int64_t total = 0;
  for (const Json& e : list["entries"]) total += intOr(e, "size_bytes", 0);
  stats_.entryCount = static_cast<std::int64_t>(list["entries"].size());
  stats_.totalSizeBytes = total;
  stats_.lastCleanup = std::max(stats_.lastCleanup, intOr(list, "last_cleanup", 0));
  list["entry_count"] = stats_.entryCount;
  list["total_size_bytes"] = stats_.totalSizeBytes;
  list["last_cleanup"] = stats_.lastCleanup;
  list["hits"] = stats_.hits;
  list["misses"] = stats_.misses;
  writeJsonFile(root_ / kListName, list);
}

void IndexCacheManager::updateCacheInfo(const std::string& hash, const std::string& originalPath,
                                        const std::string& lastAccessed) {
  const platform::FileLock lock(root_ / kLockName);
  Json j = readList();
  Json entries = Json::array();
  std::int64_t size = 0;
  for (const Json& e : j["entries"]) {
    if (stringAt(e, "compact_hash") == hash) {
      size = intOr(e, "size_bytes", size);
      continue;
    }
    entries.push_back(e);
  }
  Json entry = {
      {"compact_hash", hash}, {"original_path", originalPath}, {"last_accessed", lastAccessed}};
  if (size > 0) entry["size_bytes"] = size;
  entries.push_back(std::move(entry));
  j["entries"] = std::move(entries);
  writeList(j);
}

void IndexCacheManager::discardEntry(const std::string& hash) noexcept {
  try {
    const platform::FileLock lock(root_ / kLockName);
    removeEntry(hash);
    Json j = readList();
    Json entries = Json::array();
    for (const Json& e : j["entries"])
      if (stringAt(e, "compact_hash") != hash) entries.push_back(e);
    j["entries"] = std::move(entries);
    writeList(j);
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to remove a cache entry: ", e.what());
  }
}

void IndexCacheManager::cleanup() {
  if (!enabled_) return;
  try {
    const platform::FileLock lock(root_ / kLockName);
    const std::int64_t now = unixNow();
    Json j = readList();

    // The listed entries, the last one of each name, in list order.
    struct Listed {
      Json entry;
      std::string hash;
      std::optional<std::int64_t> used;
      std::int64_t size = 0;
    };
    std::vector<Listed> listed;
    std::set<std::string> named;
    const Json& entries = j["entries"];
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      const std::optional<std::string> hash = stringAt(*it, "compact_hash");
      if (!hash || !isCompactHashName(*hash) || !named.insert(*hash).second) continue;
      listed.push_back({*it, *hash, std::nullopt, 0});
    }
    std::reverse(listed.begin(), listed.end());

    std::int64_t removed = 0;
    std::int64_t freed = 0;
    const auto remove = [&](const std::string& hash, std::int64_t size, const char* why) {
      removeEntry(hash);
      TBL_LOGF("[Cache] ", "Removed %s cache: %s (%.1f MB)", why, hash.c_str(), megabytes(size));
      ++removed;
      freed += size;
    };

    // A load renews only meta.json, so its access time can only be the later one: it is read
    // where the list's own time does not settle the entry's fate.
    const auto readUse = [this](Listed& e) {
      const std::optional<Json> meta = readMeta(entryDir(e.hash));
      const std::optional<std::string> at = meta ? stringAt(*meta, "last_accessed") : std::nullopt;
      e.used = later(e.used, at ? parseLocalTime(*at) : std::nullopt);
    };
    std::vector<Listed> kept;
    for (Listed& e : listed) {
      const fs::path dir = entryDir(e.hash);
      const bool present = isPlainDir(dir);
      const std::optional<std::string> at = stringAt(e.entry, "last_accessed");
      e.used = at ? parseLocalTime(*at) : std::nullopt;
      if (!present) {
        // A save lists its entry before it makes the folder.
        if (e.used && now - *e.used <= kGraceSeconds) kept.push_back(std::move(e));
        continue;
      }
      const TemporariesSwept swept = sweepTemporaries(dir);
      if (!isPlainFile(dir / "meta.json")) {
        // No entry (yet): a write of it runs, or a save listed it within the hour and is about
        // to write, or the save ended without it. Half-written, it counts nothing.
        const bool lately = e.used && now - *e.used <= kGraceSeconds;
        if (swept.inUse || (lately && !swept.removed)) {
          kept.push_back(std::move(e));
        } else {
          remove(e.hash, folderSize(dir), "incomplete");
        }
        continue;
      }
      if (!e.used || now - *e.used > kMaxAgeSeconds) readUse(e);
      e.size = folderSize(dir);
      if (!e.used || now - *e.used > kMaxAgeSeconds) {
        remove(e.hash, e.size, "old");
        continue;
      }
      kept.push_back(std::move(e));
    }

    // Folders of the cache's own naming that the list does not name: no save of this program
    // is writing them.
    std::error_code ec;
    std::vector<std::string> unlisted;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = platform::pathToUtf8(it->path().filename());
      if (isCompactHashName(name) && named.count(name) == 0 && isPlainDir(it->path()))
        unlisted.push_back(name);
    }
    for (const std::string& name : unlisted) {
      if (changedLately(entryDir(name))) continue;
      remove(name, folderSize(entryDir(name)), "unlisted");
    }

    // Over the limit, the least recently used go first; one used lately stays.
    std::int64_t total = 0;
    for (const Listed& e : kept) total += e.size;
    if (total > sizeLimit_) {
      for (Listed& e : kept) {
        if (e.size > 0 && e.used && now - *e.used > kGraceSeconds) readUse(e);
      }
    }
    while (total > sizeLimit_) {
      auto oldest = kept.end();
      for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->size == 0 || !it->used || now - *it->used <= kGraceSeconds) continue;
        if (oldest == kept.end() || *it->used < *oldest->used) oldest = it;
      }
      if (oldest == kept.end()) break;
      remove(oldest->hash, oldest->size, "least recently used");
      total -= oldest->size;
      kept.erase(oldest);
    }

    Json keptEntries = Json::array();
    for (Listed& e : kept) {
      e.entry["size_bytes"] = e.size;
      keptEntries.push_back(std::move(e.entry));
    }
    j["entries"] = std::move(keptEntries);
    j["last_cleanup"] = now;
    stats_.lastCleanup = now;
    writeList(j);
    if (removed > 0) {
      TBL_LOGF("[Cache] ", "Cleanup complete: removed %lld entries, freed %.1f MB",
               static_cast<long long>(removed), megabytes(freed));
    }
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Cleanup failed: ", e.what());
  }
}

}  // namespace tablarium
