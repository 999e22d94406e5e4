// SparseStorage: the bulk write of a fresh import, from rows prepared on other threads.
#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "platform/sync.h"
#include "platform/task_pool.h"

namespace tablarium {

namespace {

bool isArenaCell(std::uint8_t kind) noexcept {
  return slot::isArena(kind & slot::kKindMask);
}

}  // namespace

void PreparedRows::finish() {
  for (std::uint32_t f = 0; f < width; ++f) {
    columns_[f].kinds.resize(ends.size(), 0);
    columns_[f].payloads.resize(ends.size(), 0);
  }
}

// What storing one column of prepared rows left for the sequential step after it.
struct SparseStorage::ColumnAppend {
  std::uint64_t added = 0;
  std::uint32_t lastAdded = 0;
  bool wasEmpty = false;
  std::vector<std::size_t> written;  // rows of the column that already held a cell
  struct Side {
    std::size_t k;
    std::uint64_t* payload;
  };
  std::vector<Side> side;  // cells whose value goes to the side table
  bool oneCopy = false;    // the column's texts went to its arena in one piece at pieceBase
  TextArena::Ref pieceBase = 0;
};

void SparseStorage::appendRows(std::uint32_t firstRow, std::uint32_t firstColumn,
                               const PreparedRows& rows) {
  const std::size_t n = rows.rowCount();
  if (n == 0 || rows.width == 0) return;
  if (firstRow > kMaxIdx || n - 1 > kMaxIdx - firstRow) detail::throwIndexTooLarge(false);
  if (firstColumn > kMaxIdx || rows.width - 1 > kMaxIdx - firstColumn)
    detail::throwIndexTooLarge(true);

  // The columns are made first; then each is filled on its own, in parallel, touching nothing
  // shared; the side table, rewrites, counts and bounds follow in order.
  std::vector<Column*> targets(rows.width, nullptr);
  for (std::uint32_t f = 0; f < rows.width; ++f) {
    const std::uint8_t* kinds = rows.column(f).kinds.data();
    if (std::any_of(kinds, kinds + n, [](std::uint8_t k) { return k != 0; }))
      targets[f] = &ensureColumn(firstColumn + f);
  }
  std::vector<ColumnAppend> results(rows.width);
  const auto fill = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t f = lo; f < hi; ++f) {
      if (targets[f] != nullptr) appendColumn(*targets[f], firstRow, rows, f, results[f]);
    }
  };
  // Small runs are not worth the pool's hand-over.
  if (static_cast<std::uint64_t>(n) * rows.width < 65536 || rows.width == 1) {
    fill(0, rows.width);
  } else {
    platform::TaskPool::shared().parallelFor(0, rows.width, 1, fill);
  }

  for (std::uint32_t f = 0; f < rows.width; ++f) {
    if (targets[f] == nullptr) continue;
    Column& c = *targets[f];
    ColumnAppend& r = results[f];
    for (const ColumnAppend::Side& s : r.side) {
      *s.payload = allocSide(CellValue(rows.values[rows.column(f).payloads[s.k]]));
    }
    count_ += r.added;
    // Cells written before are rewritten as setCellValue would. Their texts in the piece are
    // released first: a rewrite may compact the arena, which keeps only texts that cells name.
    if (!r.written.empty()) {
      const std::uint8_t* kinds = rows.column(f).kinds.data();
      for (const std::size_t k : r.written) {
        if (isArenaCell(kinds[k]) && r.oneCopy)
          c.texts.release(r.pieceBase + rows.column(f).payloads[k]);
      }
      for (const std::size_t k : r.written) {
        const std::uint32_t row = firstRow + static_cast<std::uint32_t>(k);
        Block* b = c.findBlock(row >> Block::kShift);
        writeValue(Slot{&c, b, row & (Block::kSize - 1)}, preparedValue(rows, k, f),
                   (kinds[k] & slot::kMarkedJson) != 0);
      }
    }
    // Rows only grow within a column, so the last one added is its new largest when it passes
    // the old one.
    if (r.added != 0) {
      if (r.wasEmpty) {
        c.maxRow = r.lastAdded;
        noteMaxChange(false, 0, true, r.lastAdded);
      } else if (r.lastAdded > c.maxRow) {
        const std::uint32_t old = c.maxRow;
        c.maxRow = r.lastAdded;
        noteMaxChange(true, old, true, r.lastAdded);
      }
    }
  }
}

void SparseStorage::appendColumn(Column& c, std::uint32_t firstRow, const PreparedRows& rows,
                                 std::size_t f, ColumnAppend& out) {
  const std::size_t n = rows.rowCount();
  const std::uint8_t* kinds = rows.column(f).kinds.data();
  const std::uint64_t* payloads = rows.column(f).payloads.data();
  std::size_t first = 0;
  while (first < n && kinds[first] == 0) ++first;
  out.wasEmpty = c.count == 0;
  // The column's texts go to its arena in one piece; a cell's text is then named by the
  // piece's reference plus the text's place in it.
  const std::string_view texts = rows.column(f).texts;
  const bool oneCopy = !texts.empty() && texts.size() < (std::size_t{1} << 31);
  const TextArena::Ref textBase = oneCopy ? c.texts.addEncoded(texts) : 0;
  out.oneCopy = oneCopy;
  out.pieceBase = textBase;
  // Blocks beyond the column's last one are taken from the slabs at once: with every column
  // stored side by side, one hold of the slabs' lock per block made it the import's busiest.
  struct Room {
    std::vector<void*> pieces;
    std::size_t used = 0;
    ~Room() {
      for (std::size_t i = used; i < pieces.size(); ++i) Block::operator delete(pieces[i]);
    }
  } room;
  std::uint32_t freshFrom = 0;
  if (first < n) {
    const std::uint32_t lastBlock = (firstRow + static_cast<std::uint32_t>(n - 1)) >> Block::kShift;
    freshFrom = (firstRow + static_cast<std::uint32_t>(first)) >> Block::kShift;
    if (!c.blocks.empty()) freshFrom = std::max(freshFrom, c.blocks.back().first + 1);
    if (lastBlock >= freshFrom) {
      room.pieces.resize(lastBlock - freshFrom + 1);
      Block::takeRoom(room.pieces);
    }
  }
  // Block by block: the rows of one block are filled in one pass.
  for (std::size_t r = first; r < n;) {
    const std::uint32_t row = firstRow + static_cast<std::uint32_t>(r);
    const std::uint32_t bi = row >> Block::kShift;
    const unsigned start = row & (Block::kSize - 1);
    const std::size_t stop = std::min<std::size_t>(n, r + (Block::kSize - start));
    Block* b = !room.pieces.empty() && bi >= freshFrom
                   ? &c.appendBlock(bi, room.pieces[room.used++])
                   : &c.findOrAddBlock(bi);
    for (std::size_t k = r; k < stop; ++k) {
      const std::uint8_t kind = kinds[k] & slot::kKindMask;
      if (kind == 0) continue;
      const unsigned index = start + static_cast<unsigned>(k - r);
      if (b->has(index)) {
        out.written.push_back(k);
        continue;
      }
      std::uint64_t payload = payloads[k];
      if (slot::isArena(kind)) {
        payload = oneCopy ? textBase + payload
                          : c.texts.add(TextArena::decodedAt(texts.data() + payload));
      } else if (kind == slot::kSide) {
        out.side.push_back({k, &b->payload[index]});
      }
      b->set(index);
      b->tags[index] = kind;
      b->payload[index] = payload;
      ++c.count;
      ++out.added;
      out.lastAdded = firstRow + static_cast<std::uint32_t>(k);
    }
    r = stop;
  }
}

// Each column is a lane: its rows are stored in the order they were added, by one task at a time,
// so no two threads touch one column; different columns run side by side. Only the side table
// is shared, under a lock.
struct SparseStorage::BackgroundAppend::State {
  struct Rows {
    std::uint32_t firstRow = 0;
    std::vector<Column*> targets;  // by field; null for a field with nothing stored
    std::shared_ptr<const PreparedRows> rows;
  };
  struct Lane {
    std::deque<std::shared_ptr<const Rows>> queue;
    bool running = false;
    std::uint64_t added = 0;
  };
  static constexpr std::size_t kLanes = 64;  // column f goes to lane f % kLanes

  explicit State(SparseStorage& s) : storage(s) {}

  void run(std::size_t lane) noexcept {
    while (true) {
      std::shared_ptr<const Rows> next;
      {
        std::lock_guard lock(mutex);
        Lane& l = lanes[lane];
        if (l.queue.empty()) {
          l.running = false;
          return;
        }
        next = std::move(l.queue.front());
        l.queue.pop_front();
      }
      if (!failed.load(std::memory_order_relaxed)) {
        try {
          store(*next, lane);
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!error) error = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }
      next.reset();  // outside the lock: letting the rows go may take other locks
    }
  }

  void store(const Rows& r, std::size_t lane) {
    for (std::size_t f = lane; f < r.targets.size(); f += kLanes) {
      Column* c = r.targets[f];
      if (c == nullptr) continue;
      ColumnAppend out;
      appendColumn(*c, r.firstRow, *r.rows, f, out);
      // Below every row added before, into a store that was empty: nothing was there.
      if (!out.written.empty()) throw std::logic_error("Imported rows overlap stored cells");
      if (!out.side.empty()) {
        std::lock_guard lock(sideMutex);
        for (const ColumnAppend::Side& side : out.side) {
          *side.payload =
              storage.allocSide(CellValue(r.rows->values[r.rows->column(f).payloads[side.k]]));
        }
      }
      if (out.added != 0) c->maxRow = out.lastAdded;
      std::lock_guard lock(mutex);
      lanes[lane].added += out.added;
    }
  }

  // Waits for every lane, then counts what was stored. Columns made for rows that a failure
  // left unstored are dropped.
  void settle() noexcept {
    for (auto& task : tasks) {
      try {
        task.wait();
      } catch (...) {
      }
    }
    tasks.clear();
    if (settled) return;
    settled = true;
    for (const Lane& l : lanes) storage.count_ += l.added;
    for (std::size_t i = storage.columns_.size(); i-- > 0;) {
      if (storage.columns_[i]->count == 0) storage.eraseColumnAt(i);
    }
    storage.recomputeMaxRow();
  }

  SparseStorage& storage;
  platform::Mutex mutex;    // the lanes
  std::vector<Lane> lanes;  // grows under the mutex; a lane is only touched under it
  std::vector<platform::TaskHandle<void>> tasks;  // only the adding thread touches these
  platform::Mutex sideMutex;
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::uint64_t nextRow = 0;  // the next rows added start here or further down
  bool settled = false;
};

SparseStorage::BackgroundAppend::BackgroundAppend(SparseStorage& storage)
    : state_(std::make_shared<State>(storage)) {
  if (storage.count_ != 0) throw std::logic_error("The store already holds cells");
}

SparseStorage::BackgroundAppend::~BackgroundAppend() {
  state_->settle();
}

void SparseStorage::BackgroundAppend::add(std::uint32_t firstRow, std::uint32_t firstColumn,
                                          std::shared_ptr<const PreparedRows> rows) {
  State& st = *state_;
  const std::size_t n = rows->rowCount();
  if (n == 0 || rows->width == 0) return;
  if (firstRow > kMaxIdx || n - 1 > kMaxIdx - firstRow) detail::throwIndexTooLarge(false);
  if (firstColumn > kMaxIdx || rows->width - 1 > kMaxIdx - firstColumn)
    detail::throwIndexTooLarge(true);
  if (firstRow < st.nextRow) throw std::logic_error("Imported rows must follow the rows before");
  st.nextRow = std::uint64_t{firstRow} + n;

  auto r = std::make_shared<State::Rows>();
  r->firstRow = firstRow;
  r->targets.assign(rows->width, nullptr);
  for (std::uint32_t f = 0; f < rows->width; ++f) {
    const std::vector<std::uint8_t>& kinds = rows->column(f).kinds;
    if (std::any_of(kinds.begin(), kinds.end(), [](std::uint8_t k) { return k != 0; }))
      r->targets[f] = &st.storage.ensureColumn(firstColumn + f);
  }
  r->rows = std::move(rows);
  std::erase_if(st.tasks, [](const platform::TaskHandle<void>& t) { return t.ready(); });
  const std::size_t lanes = std::min(State::kLanes, r->targets.size());
  {
    // Lanes are made as rows first need them: an import of a few columns pays for a few.
    std::lock_guard lock(st.mutex);
    if (st.lanes.size() < lanes) st.lanes.resize(lanes);
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    bool start = false;
    {
      std::lock_guard lock(st.mutex);
      State::Lane& l = st.lanes[lane];
      l.queue.push_back(r);
      start = !l.running;
      l.running = true;
    }
    if (start) {
      try {
        st.tasks.push_back(
            platform::TaskPool::shared().submit([state = state_, lane] { state->run(lane); }));
      } catch (...) {
        // Other lanes have the rows already: the import cannot be whole any more.
        std::lock_guard lock(st.mutex);
        st.lanes[lane].running = false;
        if (!st.error) st.error = std::current_exception();
        st.failed.store(true, std::memory_order_relaxed);
        throw;
      }
    }
  }
}

void SparseStorage::BackgroundAppend::finish() {
  state_->settle();
  if (state_->error) std::rethrow_exception(state_->error);
}

}  // namespace tablarium
