#include "spreadsheet/services/cache/index_cache_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <future>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/mapped_file.h"
#include "platform/md5.h"
#include "platform/task_pool.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/services/cache/cache_files.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tablarium {
namespace fs = std::filesystem;
using namespace cache_files;
namespace {

constexpr const char* kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The digest meta.json keeps of indexes.idx: the MD5 of the MD5s of its 4 MiB pieces, hashed
// side by side, so checking a file of gigabytes does not take one core seconds. Upper-case hex.
constexpr std::size_t kPiece = std::size_t{4} << 20;

platform::Md5Digest md5Of(const std::uint8_t* data, std::size_t size) {
  return platform::md5(std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string combinedDigest(std::size_t size, const std::vector<platform::Md5Digest>& digests) {
  platform::Md5 all;
  all.update(std::string_view(std::to_string(size)));
  for (const platform::Md5Digest& d : digests) {
    all.update(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  }
  return platform::md5Hex(all.finish());
}

// Pieces hashed side by side by one task.
constexpr std::size_t kPiecesAtOnce = 8;

// The digests of pieces [lo, hi) of `size` bytes at `data`, into digests[lo, hi).
void hashPieces(const std::uint8_t* data, std::size_t size, std::size_t lo, std::size_t hi,
                std::vector<platform::Md5Digest>& digests) {
  const std::size_t whole = std::min(hi, size / kPiece);
  std::vector<const std::uint8_t*> starts;
  for (std::size_t k = lo; k < whole; ++k) starts.push_back(data + k * kPiece);
  if (!starts.empty()) platform::md5Alike(starts.data(), starts.size(), kPiece, &digests[lo]);
  for (std::size_t k = std::max(lo, whole); k < hi; ++k) {
    digests[k] = md5Of(data + k * kPiece, size - k * kPiece);
  }
}

// With `cancel` set meanwhile, the rest of the pieces are skipped and the result means nothing.
using Cancel = std::atomic<bool>;

std::string pieceDigest(const std::uint8_t* data, std::size_t size,
                        const Cancel* cancel = nullptr) {
  const std::size_t pieces = (size + kPiece - 1) / kPiece;
  std::vector<platform::Md5Digest> digests(pieces);
  const auto hash = [&](std::size_t lo, std::size_t hi) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
    hashPieces(data, size, lo, hi, digests);
  };
  if (pieces > kPiecesAtOnce) {
    platform::TaskPool::shared().parallelFor(0, pieces, kPiecesAtOnce, hash);
  } else {
    hash(0, pieces);
  }
  return combinedDigest(size, digests);
}

// The quick check meta.json keeps of indexes.idx besides the digest: the CRC-32 of the size and
// the CRC-32s of the 4 MiB pieces, taken side by side; 8 upper-case hex digits. It finds a file
// a crash left short or zeroed as surely as the digest and costs a quarter of it; the digest
// adds nothing against someone who can write meta.json too.
std::string pieceCrc(const std::uint8_t* data, std::size_t size, const Cancel* cancel = nullptr) {
  const std::size_t pieces = (size + kPiece - 1) / kPiece;
  std::vector<std::uint32_t> crcs(pieces);
  const auto sum = [&](std::size_t lo, std::size_t hi) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
    for (std::size_t k = lo; k < hi; ++k) {
      const std::size_t n = std::min(kPiece, size - k * kPiece);
      crcs[k] =
          platform::crc32(std::string_view(reinterpret_cast<const char*>(data + k * kPiece), n));
    }
  };
  if (pieces > kPiecesAtOnce) {
    platform::TaskPool::shared().parallelFor(0, pieces, kPiecesAtOnce, sum);
  } else {
    sum(0, pieces);
  }
  std::string all = std::to_string(size);
  for (const std::uint32_t crc : crcs) {
    for (int shift = 0; shift < 32; shift += 8) all.push_back(static_cast<char>(crc >> shift));
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(platform::crc32(all)));
  return hex;
}

// The digest and quick check of index bytes, taken on the pool while the bytes are written. A
// save that ends early stops them at their next pieces rather than wait for a pass over bytes
// nobody keeps.
class SideChecks {
 public:
  explicit SideChecks(const std::vector<std::uint8_t>& bytes)
      : digest_(std::async(
            std::launch::async,
            [&bytes, this] { return pieceDigest(bytes.data(), bytes.size(), &cancel_); })),
        crc_(std::async(std::launch::async, [&bytes, this] {
          return pieceCrc(bytes.data(), bytes.size(), &cancel_);
        })) {}
  // The futures, declared after the flag, wait for their tasks once it is set.
  ~SideChecks() { cancel_.store(true); }
  SideChecks(const SideChecks&) = delete;
  SideChecks& operator=(const SideChecks&) = delete;

  std::string digest() { return digest_.get(); }
  std::string crc() { return crc_.get(); }

 private:
  Cancel cancel_{false};
  std::future<std::string> digest_;
  std::future<std::string> crc_;
};

// How much of an index file is written between two looks at the save's stop: a close waits for
// one piece at most.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

// Thrown through the file write when the save's stop says so.
struct SaveStopped {};

}  // namespace

fs::path IndexCacheManager::defaultCacheRoot() {
#if defined(_WIN32)
  return platform::tempDirectory() / "tablarium";
#else
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
    return fs::path(xdg) / "tablarium";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return fs::path(home) / ".cache" / "tablarium";
  return platform::tempDirectory() / ("tablarium-" + std::to_string(::getuid()));
#endif
}

IndexCacheManager::IndexCacheManager() : IndexCacheManager(defaultCacheRoot()) {}

IndexCacheManager::IndexCacheManager(fs::path root) : root_(std::move(root)) {
  try {
    makePrivateDir(root_);
#if !defined(_WIN32)
    // A folder someone else made for us is not ours to trust.
    struct stat st {};
    if (::lstat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
      TBL_LOG(kTag, "Cache folder is not the user's own; cache disabled");
      enabled_ = false;
      return;
    }
#endif
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to create cache folder: ", e.what());
  }
  loadCacheInfo();
}

std::string IndexCacheManager::fileHash(const fs::path& dataFile) {
  return platform::md5FileHex(dataFile);
}

std::optional<std::string> IndexCacheManager::fileHash(const fs::path& dataFile,
                                                       const std::function<bool()>& stop,
                                                       std::uint32_t* crc) {
  const std::optional<platform::Md5Digest> digest = platform::md5File(dataFile, stop, crc);
  if (!digest) return std::nullopt;
  return platform::md5Hex(*digest);
}

std::string IndexCacheManager::compactHash(const std::string& digestHex) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = i < digestHex.size() ? digestHex[i] : '0';
    std::uint64_t v = 0;
    if (c >= '0' && c <= '9')
      v = static_cast<std::uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = static_cast<std::uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = static_cast<std::uint64_t>(c - 'A' + 10);
    n = n * 16 + v;
  }
  std::string out;
  do {
    out.insert(out.begin(), kAlphabet[n % 62]);
    n /= 62;
  } while (n != 0);
  while (out.size() < 10) out.insert(out.begin(), '0');
  return out;
}

bool IndexCacheManager::isCompactHashName(const std::string& name) {
  if (name.size() < 10 || name.size() > 11) return false;
  std::string_view alphabet(kAlphabet);
  // Eleven digits only from 62^10 up to 2^64 - 1, the largest the first 16 hex digits give.
  constexpr std::string_view kLargest = "lYGhA16ahyf";
  bool below = name.size() == 10;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::size_t digit = alphabet.find(name[i]);
    if (digit == std::string_view::npos) return false;
    if (below) continue;
    const std::size_t bound = alphabet.find(kLargest[i]);
    if (digit > bound || (i == 0 && digit == 0)) return false;
    below = digit < bound;
  }
  return true;
}

void IndexCacheManager::setCacheDir(const fs::path& root) {
  root_ = root;
  try {
    makePrivateDir(root_);
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to create cache folder: ", e.what());
  }
}

fs::path IndexCacheManager::entryDir(const std::string& hash) const {
  return root_ / hash;
}

bool IndexCacheManager::removeEntry(const std::string& hash) {
  if (!isCompactHashName(hash)) return false;
  const fs::path dir = entryDir(hash);
  if (dir.parent_path() != root_ || !isPlainDir(dir)) return false;
  std::error_code ec;
  for (const char* name : kEntryFiles) {
    // What killed writes of the file left goes too; a write still running keeps its file.
    platform::removeLeftovers(dir / name);
    if (isPlainFile(dir / name)) fs::remove(dir / name, ec);
  }
  const fs::path columns = dir / "indexes";
  if (isPlainDir(columns)) {
    std::vector<fs::path> files, leftovers;
    for (const auto& e : fs::directory_iterator(columns, ec)) {
      const std::string name = platform::pathToUtf8(e.path().filename());
      if (isColumnFileName(name) && isPlainFile(e.path())) files.push_back(e.path());
      const std::string_view target = platform::temporaryTarget(name);
      if (isColumnFileName(target)) leftovers.push_back(columns / platform::pathFromUtf8(target));
    }
    for (const fs::path& file : files) fs::remove(file, ec);
    for (const fs::path& target : leftovers) platform::removeLeftovers(target);
    fs::remove(columns, ec);  // only when empty
  }
  fs::remove(dir, ec);  // only when empty: anything planted stays
  return true;
}

std::optional<std::vector<std::uint8_t>> IndexCacheManager::loadIndexes(
    const fs::path& dataFile, const std::string& digestHex) {
  std::vector<std::uint8_t> bytes;
  const bool hit =
      readIndexes(dataFile, digestHex, [&bytes](const std::uint8_t* data, std::size_t size) {
        bytes.assign(data, data + size);
        return true;
      });
  if (!hit) return std::nullopt;
  return bytes;
}

bool IndexCacheManager::readIndexes(const fs::path& dataFile, const std::string& digestHex,
                                    const IndexReader& read) {
  (void)dataFile;
  if (!enabled_) return false;
  const std::string hash = compactHash(digestHex);
  const fs::path dir = entryDir(hash);
  const fs::path meta = dir / "meta.json";
  const fs::path idx = dir / "indexes.idx";
  try {
    if (!isPlainFile(meta) || !isPlainFile(idx)) {
      ++stats_.misses;
      return false;
    }
    Json m = readJsonFile(meta);
    const std::string& md5 = jsonString(jsonRequire(m, "md5"));
    const std::int64_t length = jsonInteger(jsonRequire(m, "index_bytes"));
    // Entries written before the quick check are checked by their digest; before the piecewise
    // digest, by the whole file's MD5.
    const bool quick = m.contains("index_crc32");
    const bool pieces = m.contains("index_digest");
    const std::string& indexDigest = jsonString(jsonRequire(m, quick    ? "index_crc32"
                                                               : pieces ? "index_digest"
                                                                        : "index_md5"));
    bool match = false;
    bool readOk = false;
    if (md5 == digestHex) {
      // Mapped, the file's bytes are read where the system keeps them: no copy, no fresh memory.
      const platform::MappedFile file(idx);
      if (static_cast<std::int64_t>(file.size()) == length) {
        // The reader starts at once and its result counts only once the digest matches.
        auto digest = std::async(std::launch::async, [&file, quick, pieces] {
          return quick    ? pieceCrc(file.data(), file.size())
                 : pieces ? pieceDigest(file.data(), file.size())
                          : platform::md5Hex(md5Of(file.data(), file.size()));
        });
        try {
          readOk = read(file.data(), file.size());
        } catch (const std::exception& e) {
          TBL_LOG(kTag, "Cached indexes not read: ", e.what());
        }
        match = digest.get() == indexDigest;
      }
    }
    if (!match) {
      TBL_LOG(kTag, "Invalid cache entry, removing it (", hash, ")");
      removeEntry(hash);
      ++stats_.misses;
      return false;
    }
    m["last_accessed"] = nowText();
    writeJsonFile(meta, m);
    ++stats_.hits;
    TBL_LOG(kTag, "Loaded indexes from cache (", hash, ") - ", length, " bytes");
    return readOk;
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Error loading from cache: ", e.what());
    removeEntry(hash);
    ++stats_.misses;
    return false;
  }
}

void IndexCacheManager::saveIndexes(const fs::path& dataFile, const std::string& digestHex,
                                    const std::vector<std::uint8_t>& bytes, std::int64_t rows,
                                    std::int64_t columns, const std::function<bool()>& stop) {
  if (!enabled_) return;
  const auto stopped = [&stop] {
    if (stop && stop()) throw SaveStopped{};
  };
  std::string hash;
  // Whether a save that ends early takes the entry back: when there was none (no meta.json, so
  // whatever the folder holds reads as nothing) or its index file was replaced.
  bool ours = false;
  try {
    if (static_cast<std::int64_t>(bytes.size()) > sizeLimit_) {
      TBL_LOG(kTag, "Indexes not cached: ", bytes.size(), " bytes are over the cache's limit");
      return;
    }
    hash = compactHash(digestHex);
    const fs::path dir = entryDir(hash);
    // Listed before the folder exists: no cleanup takes it for a folder nobody writes.
    updateCacheInfo(hash, absoluteText(dataFile), nowText());
    ours = !isPlainFile(dir / "meta.json");
    makePrivateDir(dir);
    std::string indexDigest, indexCrc;
    {
      // The file is not flushed to disk: a load checks it against meta.json's length and digest,
      // so a file a crash left short or zeroed is a miss, and a save need not wait for the disk.
      SideChecks checks(bytes);
      const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      platform::replaceUnflushed(dir / "indexes.idx", [&](const platform::ChunkWriter& write) {
        std::size_t at = 0;
        do {
          stopped();
          write(view.substr(at, kWritePiece));
          at += kWritePiece;
        } while (at < view.size());
      });
      ours = true;
      indexDigest = checks.digest();
      indexCrc = checks.crc();
    }
    stopped();
    writeMeta(dataFile, digestHex, hash, rows, columns, &bytes, &indexDigest, &indexCrc);
    TBL_LOG(kTag, "Saved indexes to cache (", hash, ") - ", bytes.size(), " bytes");
  } catch (const SaveStopped&) {
    if (ours) discardEntry(hash);
    TBL_LOG(kTag, "Indexes not cached: the save was stopped (", hash, ")");
    return;
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to save cache: ", e.what());
    if (ours) discardEntry(hash);
  }
  // The new entry counts towards the total and the limit at once.
  cleanup();
}

std::string IndexCacheManager::writeMeta(const fs::path& dataFile, const std::string& digestHex,
                                         const std::string& hash, std::int64_t rows,
                                         std::int64_t columns,
                                         const std::vector<std::uint8_t>* indexBytes,
                                         const std::string* indexDigest,
                                         const std::string* indexCrc) {
  const std::string now = nowText();
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(dataFile, ec);
  Json m = Json::object();
  m["lib_version"] = "2.1.0";
  m["created_at"] = now;
  m["last_accessed"] = now;
  m["original_path"] = absoluteText(dataFile);
  m["file_size"] = ec ? 0 : static_cast<std::int64_t>(size);
  m["md5"] = digestHex;
  m["compact_hash"] = hash;
  m["rows"] = rows;
  m["columns"] = columns;
  if (indexBytes != nullptr) {
    m["index_bytes"] = static_cast<std::int64_t>(indexBytes->size());
    m["index_digest"] =
        indexDigest != nullptr ? *indexDigest : pieceDigest(indexBytes->data(), indexBytes->size());
    // Read by this code; the digest keeps the entry readable by code that does not know it.
    m["index_crc32"] =
        indexCrc != nullptr ? *indexCrc : pieceCrc(indexBytes->data(), indexBytes->size());
  }
  writeJsonFile(entryDir(hash) / "meta.json", m);
  return now;
}

void IndexCacheManager::renewAccess(const std::string& hash) {
  const fs::path meta = entryDir(hash) / "meta.json";
  if (!isPlainFile(meta)) return;
  Json m = readJsonFile(meta);
  m["last_accessed"] = nowText();
  writeJsonFile(meta, m);
}

void IndexCacheManager::invalidate(const std::string& digestHex) {
  if (!enabled_) return;
  try {
    const std::string hash = compactHash(digestHex);
    if (removeEntry(hash)) TBL_LOG(kTag, "Invalidated cache (", hash, ")");
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to invalidate cache: ", e.what());
  }
}

void IndexCacheManager::touch(const fs::path& dataFile, const std::string& digestHex,
                              const std::vector<std::uint8_t>& bytes, std::int64_t rows,
                              std::int64_t columns, const std::function<bool()>& stop) {
  if (!enabled_) return;
  try {
    const std::string hash = compactHash(digestHex);
    const fs::path dir = entryDir(hash);
    // A folder without meta.json is no entry (a save killed part way left it).
    if (!isPlainFile(dir / "meta.json")) {
      saveIndexes(dataFile, digestHex, bytes, rows, columns, stop);  // cleans up after itself
      return;
    }
    {
      renewAccess(hash);
      // Listed again should its entry have been lost: a folder the list does not name goes.
      updateCacheInfo(hash, absoluteText(dataFile), nowText());
      TBL_LOG(kTag, "Updated cache timestamp (", hash, ")");
    }
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to update cache: ", e.what());
  }
  cleanup();
}

void IndexCacheManager::clearAll() {
  try {
    makePrivateDir(root_);
    const platform::FileLock lock(root_ / kLockName);
    std::error_code ec;
    if (isPlainDir(root_)) {
      for (const auto& e : fs::directory_iterator(root_, ec)) {
        const std::string name = platform::pathToUtf8(e.path().filename());
        if (isCompactHashName(name)) removeEntry(name);
      }
      if (isPlainFile(root_ / "cache.json")) fs::remove(root_ / "cache.json", ec);
    }
    makePrivateDir(root_);
    stats_ = {};
    TBL_LOG(kTag, "Cleared entire cache");
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Error clearing cache: ", e.what());
  }
}

}  // namespace tablarium
