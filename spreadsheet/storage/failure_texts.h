#pragma once
// The fixed texts of writes, undos and redos that fail part way, in one table, so that one
// failure reads the same wherever it is reported (a step's undo or redo, a write kept as a step,
// a selection write that keeps none) and reporting it needs no memory.
namespace tablarium::failure_texts {

// A write failed part way and putting back what it wrote failed too; the cells it wrote stay.
inline constexpr char kWrittenStay[] =
    "Out of memory part way through the write, and the cells it wrote could not all be put back: "
    "they stay";
inline constexpr char kWrittenStayUntilUndo[] =
    "Out of memory part way through the write, and the cells it wrote could not all be put back: "
    "they stay, and undo puts them back";
// The same, where putting back ended part way as well.
inline constexpr char kWrittenMixed[] =
    "Out of memory part way through the write, and the cells it changed could not all be put "
    "back: some hold what it wrote, some what they held, some nothing";
inline constexpr char kWrittenMixedUntilUndo[] =
    "Out of memory part way through the write, and the cells it changed could not all be put "
    "back: some hold what it wrote, some what they held, some nothing, until undo puts them back";

// Putting cells back failed part way, and so did leaving them as they were.
inline constexpr char kPutBackMixed[] =
    "Out of memory part way through putting cells back, and they could not be left as they were";
// Putting cells back failed; the cells are as they were, not all that follows them.
inline constexpr char kPutBackCellsKept[] =
    "Out of memory part way through putting cells back: every cell is as it was, but not all "
    "that follows the cells (heights, merges, column settings, indexes, notices) could be";

// How an undo or redo failed; the ones ending in ": " go on with the failure's own text.
inline constexpr char kNothingToUndo[] = "Nothing to undo";
inline constexpr char kNothingToRedo[] = "Nothing to redo";
inline constexpr char kUndoNothingChanged[] = "Failed to undo, nothing changed: ";
inline constexpr char kRedoNothingChanged[] = "Failed to redo, nothing changed: ";
inline constexpr char kUndoMixed[] =
    "Failed to undo: out of memory part way, and the cells it changed could not all be left as "
    "they were: some hold what the step wrote, some what it found, some nothing; the step stays, "
    "and undo puts them all back once memory is there";
inline constexpr char kUndoCellsKept[] =
    "Failed to undo: out of memory part way; every cell is as it was, but not all that follows "
    "the cells (heights, merges, column settings, indexes, notices) could be; the step stays, and "
    "undo completes it once memory is there";
// A redo kept as done: goes on with the write's text.
inline constexpr char kRedoKept[] = "Failed to redo: ";

}  // namespace tablarium::failure_texts
