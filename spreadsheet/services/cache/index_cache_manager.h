#pragma once
// IndexCacheManager: the serialised indexes of data files, kept in a private per-user folder and
// found again by the data file's content (its MD5), whatever the file is called now.
//
// Layout under the root: cache.json (entries and counters) and one folder per data file named by
// the compact hash of its digest, holding meta.json and indexes.idx. meta.json records the
// length, MD5 and CRC-32 of indexes.idx; bytes that do not match are a miss and the entry is
// dropped.
// The bytes handed out are still outside input: the caller parses them with the bounded reader.
//
// An entry may also keep single columns: index_map.json describes them and indexes/ holds one
// file per column id and kind ("col_" + 12 hex digits, "_", kind, ".idx"). Paths are built only
// from ids and kind words of that form, never from a file name read back.
//
// Removal goes only by names the cache makes itself and deletes only the files it writes (and
// the temporary files its killed writes left), never following links, so a planted cache.json
// entry cannot reach outside the root.
//
// Several handles and processes share the root. Every read and write of cache.json happens under
// the lock on cache.lock, and a save lists its entry before it makes the folder, so a folder the
// list does not name is one nobody is writing: the cleanup removes it (unless something in it
// changed within the last hour, as a build of another program version would). A cache.json that
// is missing or unreadable is rebuilt from the folders' meta.json instead of starting empty.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/services/cache/index_map.h"

namespace tablarium {

struct IndexCacheStats {
  std::int64_t entryCount = 0;
  std::int64_t totalSizeBytes = 0;
  std::int64_t lastCleanup = 0;  // Unix seconds
  std::int64_t hits = 0;
  std::int64_t misses = 0;
};

class IndexCacheManager {
 public:
  // The per-user default root (see defaultCacheRoot).
  IndexCacheManager();
  explicit IndexCacheManager(std::filesystem::path root);
  virtual ~IndexCacheManager() = default;

  // Windows: the user's temporary folder + "tablarium". Elsewhere $XDG_CACHE_HOME (else
  // ~/.cache) + "tablarium"; without either, a 0700 folder of the user's own in the temporary
  // folder.
  static std::filesystem::path defaultCacheRoot();

  // 32 upper-case hex digits of the file's MD5; compute once per load and pass it on.
  static std::string fileHash(const std::filesystem::path& dataFile);
  // The same, asking `stop` as it reads: nothing once it says so. With `crc`, it also receives
  // the CRC-32 of the bytes digested.
  static std::optional<std::string> fileHash(const std::filesystem::path& dataFile,
                                             const std::function<bool()>& stop,
                                             std::uint32_t* crc = nullptr);
  // The folder name of a digest: its first 16 hex digits in base 62, at least 10 characters.
  static std::string compactHash(const std::string& digestHex);
  // Whether `name` is a text compactHash gives for some digest.
  static bool isCompactHashName(const std::string& name);
  // "col_" + the first 12 hex digits of MD5(lower-case name | data type | MD5 hex of the first
  // 1024 sample bytes).
  static std::string columnId(const std::string& columnName, const std::string& dataType,
                              std::string_view sample);
  // Whether an index kind (any case) suits a data type name (exact): art/hmt for string and
  // text, bool for boolean and bool, range for number, date, time and datetime.
  static bool isTypeCompatible(const std::string& kind, const std::string& dataType);

  // The most the entries may take together; an entry larger than this is not stored.
  static constexpr std::int64_t kDefaultSizeLimit = std::int64_t{2} << 30;
  void setSizeLimit(std::int64_t bytes) noexcept { sizeLimit_ = bytes; }
  std::int64_t sizeLimit() const noexcept { return sizeLimit_; }

  void setEnabled(bool on) noexcept { enabled_ = on; }
  bool isEnabled() const noexcept { return enabled_; }
  void setCacheDir(const std::filesystem::path& root);
  const std::filesystem::path& getCacheDir() const noexcept { return root_; }
  IndexCacheStats getStats() const noexcept { return stats_; }

  // Reads an index blob of `size` bytes at `data`; false when they are not one.
  using IndexReader = std::function<bool(const std::uint8_t* data, std::size_t size)>;
  // The cached index bytes of the content with this digest, or nothing (a miss).
  std::optional<std::vector<std::uint8_t>> loadIndexes(const std::filesystem::path& dataFile,
                                                       const std::string& digestHex);
  // Hands the cached index bytes of the content with this digest to `read` while their digest is
  // checked beside it, and is true only when they match meta.json (a hit) and `read` returned
  // true. `read` may see bytes that turn out not to match: keep what it made only on true. The
  // bytes are valid during the call only.
  bool readIndexes(const std::filesystem::path& dataFile, const std::string& digestHex,
                   const IndexReader& read);
  // Lists the entry, writes it and then runs the cleanup. `stop` is asked before each megabyte
  // of the index file and before meta.json; once it says so the save ends there, without the
  // cleanup. A save stopped or failing takes back what it wrote and its list entry; an entry
  // there before stays while its index file is not yet replaced.
  void saveIndexes(const std::filesystem::path& dataFile, const std::string& digestHex,
                   const std::vector<std::uint8_t>& bytes, std::int64_t rows, std::int64_t columns,
                   const std::function<bool()>& stop = {});
  void invalidate(const std::string& digestHex);
  // Renews the entry's access time (in meta.json and the list), or saves it when there is none
  // (passing `stop` on); then runs the cleanup.
  void touch(const std::filesystem::path& dataFile, const std::string& digestHex,
             const std::vector<std::uint8_t>& bytes, std::int64_t rows, std::int64_t columns,
             const std::function<bool()>& stop = {});
  // Per-column storage. Every call takes the data file's digest like the whole-table calls.
  // The map of the entry, checked against meta.json like loadIndexes (a hit or a miss).
  std::optional<IndexMap> loadIndexMap(const std::filesystem::path& dataFile,
                                       const std::string& digestHex);
  // The bytes stored for one column and kind, when their MD5 still matches; a file that does
  // not match is deleted. Counts nothing.
  std::optional<std::vector<std::uint8_t>> loadColumnIndex(const std::filesystem::path& dataFile,
                                                           const std::string& digestHex,
                                                           const std::string& columnId,
                                                           const std::string& kind);
  // Every kind stored for the column whose bytes match (a mismatching file is kept).
  std::map<std::string, std::vector<std::uint8_t>> loadAllColumnIndexes(
      const std::filesystem::path& dataFile, const std::string& digestHex,
      const std::string& columnId);
  // Refused (two lines) when the kind does not suit the data type.
  void saveColumnIndex(const std::filesystem::path& dataFile, const std::string& digestHex,
                       std::int64_t column, const std::string& columnName, std::string_view sample,
                       const std::string& kind, const std::vector<std::uint8_t>& bytes,
                       const std::string& dataType, std::int64_t recordCount,
                       std::int64_t buildTimeMs, const HMTInfo& hmtInfo,
                       const NumericInfo& numericInfo, const ARTInfo& artInfo);
  // An empty kind removes every kind of the column.
  void removeColumnIndex(const std::filesystem::path& dataFile, const std::string& digestHex,
                         const std::string& columnId, const std::string& kind);
  // New column numbers by column id; the mapping is then rebuilt from every column.
  void updateColumnMapping(const std::filesystem::path& dataFile, const std::string& digestHex,
                           const std::map<std::string, std::int64_t>& columns);

  // Drops entries not used for 30 days (the later of the list's and meta.json's access time),
  // removes the folders of the cache's own naming that the list does not name, measures the
  // total from the listed folders' own files, and drops the least recently used entries while
  // the total is over the size limit. An entry used within the last hour is never dropped: a
  // save may be writing it. In a listed folder the temporary files of killed writes go; one
  // without meta.json goes too once such a file went or an hour passed, and counts nothing while
  // a write of it runs.
  void cleanup();
  // Every entry and counter goes; works while disabled too.
  void clearAll();

 private:
  void loadCacheInfo();
  // Takes the cache's lock and puts the entry last in the list with this access time.
  void updateCacheInfo(const std::string& hash, const std::string& originalPath,
                       const std::string& lastAccessed);
  // Under the cache's lock: cache.json, or, when it is missing or unreadable, a list rebuilt
  // from the folders' meta.json.
  Json readList() const;
  // Sets the counters that come from the list and writes it.
  void writeList(Json& list);
  // Deletes an entry folder's own files and then the folder; false when it is not an entry.
  bool removeEntry(const std::string& hash);
  // Under the cache's lock: removeEntry and the entry's lines in the list. Never throws.
  void discardEntry(const std::string& hash) noexcept;
  std::filesystem::path entryDir(const std::string& hash) const;
  // Writes meta.json anew for the content with this digest; `indexDigest` and `indexCrc`, when
  // given, are the digest and quick check of `indexBytes` already taken.
  std::string writeMeta(const std::filesystem::path& dataFile, const std::string& digestHex,
                        const std::string& hash, std::int64_t rows, std::int64_t columns,
                        const std::vector<std::uint8_t>* indexBytes,
                        const std::string* indexDigest = nullptr,
                        const std::string* indexCrc = nullptr);
  // Sets meta.json's access time to now, when the entry has one.
  void renewAccess(const std::string& hash);
  std::optional<IndexMap> readIndexMap(const std::string& hash) const;
  void writeIndexMap(const std::string& hash, const IndexMap& map) const;
  bool removeColumnFile(const std::string& hash, const std::filesystem::path& file) const;
  std::filesystem::path columnFile(const std::string& hash, const std::string& columnId,
                                   const std::string& kind) const;

  std::filesystem::path root_;
  bool enabled_ = true;
  std::int64_t sizeLimit_ = kDefaultSizeLimit;
  IndexCacheStats stats_;
};

}  // namespace tablarium
