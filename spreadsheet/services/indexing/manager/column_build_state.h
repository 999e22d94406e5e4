#pragma once
// What the index manager knows of one column beside its indexes: the state of its latest build,
// the stamps that order builds and edits, and its fuzzy index. Guarded by the manager's index lock.
#include <cstdint>
#include <memory>
#include <optional>

namespace tablarium {

namespace hmt {
class HMTIndex;
}

struct ColumnBuildState {
  // A background build is under way: searches answer from the snapshot meanwhile.
  bool rebuilding = false;
  // That build follows its column through column shifts, so a shift does not void it.
  bool followedBuild = false;
  // The latest build's progress, 0..1; none before a build was asked for or after it was
  // forgotten.
  std::optional<double> progress;
  // The latest build asked for: an older background result is dropped, not installed over it.
  std::uint64_t generation = 0;
  // Counts the dirty marks: a rebuild from older values must leave the column dirty.
  std::uint64_t dirtyStamp = 0;
  // `dirtyStamp` when the latest build was asked for.
  std::uint64_t generationStamp = 0;
  std::unique_ptr<hmt::HMTIndex> fuzzy;
  // Rebuilds after edits and rebuilds after row changes both build fuzzy indexes from copies and
  // may finish in any order: the stamp of the copy `fuzzy` came from.
  std::uint64_t fuzzyCopyStamp = 0;
  // `dirtyStamp` when the copy `fuzzy` came from was taken: the column changed since its fuzzy
  // index when the two differ, whatever its other indexes say.
  std::uint64_t fuzzyDirtyStamp = 0;
  // Without a fuzzy index: cells were written since the column last had one (or ever).
  bool cellsWritten = false;
  // An undo put the column back with a fuzzy index that no build has installed yet. A rebuild
  // that overtakes the undo's own build brings it instead, so none is lost between the two.
  bool fuzzyOwed = false;

  bool writtenSinceFuzzy() const { return fuzzy ? dirtyStamp != fuzzyDirtyStamp : cellsWritten; }

  void startBuild() {
    rebuilding = true;
    followedBuild = false;
    progress = 0.0;
  }
  void finishBuild() {
    rebuilding = false;
    followedBuild = false;
    progress = 1.0;
  }
  void forgetBuild() {
    rebuilding = false;
    followedBuild = false;
    progress.reset();
    fuzzyOwed = false;
  }
};

}  // namespace tablarium
