#include "spreadsheet/services/data/formula_evaluator.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/i_sheet_revision.h"
#include "spreadsheet/formula/formula_numbers.h"
#include "spreadsheet/formula/stored_cell_walk.h"

namespace tablarium {
namespace {

// Thrown past every nested evaluation to the top level: a partial result cut by depth would
// depend on the path that reached it, so nothing below the top may turn it into a value.
struct EvaluationTooDeep {};

using ResumedValues = std::vector<std::pair<std::uint64_t, CellValue>>;

// A sheet with more formula cells than this starts its kept values afresh rather than growing
// without end (about 100 bytes each), and so does one whose values recorded more reads than
// twice that (about 40 bytes each).
constexpr std::size_t kMaxRetainedValues = std::size_t{1} << 21;
constexpr std::size_t kMaxRetainedReads = kMaxRetainedValues * 2;

}  // namespace

// Values of formula cells computed without a cycle, for one sheet at one revision, with the cells
// and ranges each value read. A sheet that reports its single-cell writes (cellChanged) keeps the
// values the write does not reach, directly or through other values, valid at its new revision;
// any other change of revision starts the store afresh. Each call takes the lock briefly: no lock
// is held while the sheet is read.
class RetainedValues {
 public:
  // A formula cell's read of a range: the reader's value depends on every cell of the range,
  // stored or not.
  struct RangeRead {
    CellRange range;
    std::uint64_t reader;
  };

  bool find(const ISheet& sheet, std::int64_t sheetId, std::uint64_t revision, std::uint64_t key,
            CellValue& out) {
    std::lock_guard lock(mutex_);
    if (!matches(sheet, sheetId, revision)) return false;
    const auto it = values_.find(key);
    if (it == values_.end()) return false;
    out = it->second;
    return true;
  }

  // `cellReads` pairs (read cell, reader) and `rangeReads` are what the computation read; only
  // the reads of the values kept are stored.
  void keep(const ISheet& sheet, std::int64_t sheetId, std::uint64_t revision,
            std::unordered_map<std::uint64_t, CellValue>& computed,
            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& cellReads,
            const std::vector<RangeRead>& rangeReads) {
    if (computed.empty()) return;
    std::lock_guard lock(mutex_);
    if (!matches(sheet, sheetId, revision) ||
        values_.size() + computed.size() > kMaxRetainedValues ||
        reads_ + cellReads.size() + rangeReads.size() * kNarrowColumns > kMaxRetainedReads) {
      reset(sheet, sheetId, revision);
    }
    if (computed.size() > kMaxRetainedValues) return;
    // One growth for a long chain's reads, not one rehash of everything kept per doubling.
    readers_.reserve(readers_.size() + cellReads.size());
    values_.reserve(values_.size() + computed.size());
    for (const auto& [read, reader] : cellReads) {
      if (!computed.contains(reader)) continue;
      readers_.emplace(read, reader);
      ++reads_;
    }
    for (const RangeRead& read : rangeReads) {
      if (!computed.contains(read.reader)) continue;
      if (read.range.columnCount() > kNarrowColumns) {
        wideReaders_.push_back(read);
        ++reads_;
        continue;
      }
      for (std::int32_t c = read.range.start.col.asInt(); c <= read.range.end.col.asInt(); ++c) {
        columnReaders_[c].push_back(read);
        ++reads_;
      }
    }
    values_.merge(computed);
  }

  // The cell `key` changed, taking the sheet from revision `before` to `after`: the values that
  // read it, directly or through other values, go; the rest hold at `after`. A store kept at
  // another revision is left alone (the next keep starts it afresh).
  void cellChanged(const ISheet& sheet, std::int64_t sheetId, std::uint64_t before,
                   std::uint64_t after, std::uint64_t key) {
    std::lock_guard lock(mutex_);
    if (!matches(sheet, sheetId, before)) return;
    revision_ = after;
    values_.erase(key);
    // A value that read a formula cell was kept together with that cell's value, and goes when
    // it goes: a reader no longer kept has no kept readers left to reach.
    std::vector<std::uint64_t> work{key};
    while (!work.empty()) {
      const std::uint64_t changed = work.back();
      work.pop_back();
      const auto [first, last] = readers_.equal_range(changed);
      for (auto it = first; it != last; ++it) {
        if (values_.erase(it->second) != 0) work.push_back(it->second);
      }
      reads_ -= readers_.erase(changed);
      const CellAddress at(RowIndex(static_cast<std::int32_t>(changed >> 32)),
                           ColumnIndex(static_cast<std::int32_t>(changed & 0xFFFFFFFFu)));
      const auto column = columnReaders_.find(at.col.asInt());
      if (column != columnReaders_.end()) dropRangeReaders(column->second, at, work);
      dropRangeReaders(wideReaders_, at, work);
    }
  }

 private:
  // Ranges at most this wide are listed under each of their columns, so a change looks only at
  // its own column's ranges; wider ones are all looked at.
  static constexpr std::int64_t kNarrowColumns = 16;

  bool matches(const ISheet& sheet, std::int64_t sheetId, std::uint64_t revision) const {
    return sheet_ == &sheet && sheetId_ == sheetId && revision_ == revision;
  }

  void reset(const ISheet& sheet, std::int64_t sheetId, std::uint64_t revision) {
    values_.clear();
    readers_.clear();
    columnReaders_.clear();
    wideReaders_.clear();
    reads_ = 0;
    sheet_ = &sheet;
    sheetId_ = sheetId;
    revision_ = revision;
  }

  // Takes out the ranges holding `at`; their readers go.
  void dropRangeReaders(std::vector<RangeRead>& list, const CellAddress& at,
                        std::vector<std::uint64_t>& work) {
    for (std::size_t i = 0; i < list.size();) {
      if (!list[i].range.contains(at)) {
        ++i;
        continue;
      }
      if (values_.erase(list[i].reader) != 0) work.push_back(list[i].reader);
      list[i] = list.back();
      list.pop_back();
      --reads_;
    }
  }

  std::mutex mutex_;
  const ISheet* sheet_ = nullptr;
  std::int64_t sheetId_ = 0;
  std::uint64_t revision_ = 0;
  std::unordered_map<std::uint64_t, CellValue> values_;
  std::unordered_multimap<std::uint64_t, std::uint64_t> readers_;  // read cell -> reader
  std::unordered_map<std::int32_t, std::vector<RangeRead>> columnReaders_;
  std::vector<RangeRead> wideReaders_;
  std::size_t reads_ = 0;  // entries of the three above
};

namespace {

std::uint64_t addressKey(const CellAddress& a) noexcept {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.row.asInt())) << 32) |
         static_cast<std::uint32_t>(a.col.asInt());
}

CellValue errorValue(ErrorType e) noexcept {
  return CellValue(e);
}

bool startsFormula(std::string_view text) noexcept {
  return !text.empty() && text.front() == '=';
}

// Native nesting at which a reference to another formula cell is handed to the driver instead
// of being followed. A link of a running total takes two levels.
constexpr int kNativeReferenceDepth = 64;

std::string readFormula(const ISheet& sheet, const CellAddress& address) {
  return sheet.getCell(address).data.formula;
}

// Shared down the recursion of one top-level evaluation.
class EvaluationContext {
 public:
  EvaluationContext(const ISheet& s, const CellAddress& cell) : sheet(s), currentCell(cell) {}

  bool isVisiting(const CellAddress& a) const {
    return !visiting_.empty() && visiting_.contains(addressKey(a));
  }
  void push(const CellAddress& a) { visiting_.insert(addressKey(a)); }
  void pop(const CellAddress& a) { visiting_.erase(addressKey(a)); }

  const ISheet& sheet;
  CellAddress currentCell;      // recorded, not consulted
  int depth = 0;                // native nodes under evaluation
  int nested = 0;               // referenced formula cells under evaluation on the native stack
  std::uint64_t cycleHits = 0;  // circular references met so far
  std::unordered_map<std::uint64_t, CellValue> known;  // formula cells evaluated without a cycle
  // Values kept from earlier evaluations of the same sheet at the same revision, or none.
  RetainedValues* retained = nullptr;
  std::int64_t sheetId = 0;
  std::uint64_t revision = 0;

  // What the formula cells evaluated here read, for the kept values to know what they depend on:
  // reads are recorded for `reader`, the referenced formula cell under evaluation (none for the
  // formula asked for, whose value is not kept).
  static constexpr std::uint64_t kNoReader = ~std::uint64_t{0};
  std::uint64_t reader = kNoReader;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cellReads;  // (read cell, reader)
  std::vector<RetainedValues::RangeRead> rangeReads;
  void recordRead(const CellAddress& a) {
    if (retained && reader != kNoReader) cellReads.emplace_back(addressKey(a), reader);
  }
  void recordRead(const CellRange& r) {
    if (retained && reader != kNoReader) rangeReads.push_back({r, reader});
  }

  // The remembered value of a formula cell, from this evaluation or an earlier one.
  bool recall(std::uint64_t key, CellValue& out) const {
    if (const auto it = known.find(key); it != known.end()) {
      out = it->second;
      return true;
    }
    return retained && retained->find(sheet, sheetId, revision, key, out);
  }
  // Values of cells that met a cycle, computed on the driver's stack for the cell now on top of
  // it; only a reference made directly by that cell's formula may use them.
  const ResumedValues* resumed = nullptr;
  // Set at a reference to a formula cell met too deep on the native stack: every level returns
  // at once, each referenced cell on the way adding its address, so the driver in evaluate() can
  // take up exactly that chain of cells on its own stack. A running total down a million rows
  // thus never recurses more than a few dozen levels. (Unwinding by exception cost more than
  // the evaluation itself.)
  bool suspended = false;
  std::vector<CellAddress> suspendedChain;  // the cell to evaluate first, then its referrers

 private:
  std::unordered_set<std::uint64_t> visiting_;
};

class DepthGuard {
 public:
  explicit DepthGuard(EvaluationContext& ctx) : ctx_(ctx) {
    if (++ctx_.depth > kMaxEvaluationDepth) {
      --ctx_.depth;
      throw EvaluationTooDeep{};
    }
  }
  ~DepthGuard() { --ctx_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  EvaluationContext& ctx_;
};

// Operand conversion for arithmetic, negation and numeric comparison: a Number or an error value.
CellValue toNumber(const CellValue& v) {
  switch (v.getType()) {
    case CellType::Empty:
      return integerValue(0);
    case CellType::Text: {
      if (auto n = numberFromText(v.textView())) return std::move(*n);
      return errorValue(ErrorType::VALUE);
    }
    case CellType::Number:
    case CellType::Error:
      return v;
    case CellType::Boolean:
      return integerValue(v.asBoolean() ? 1 : 0);
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      return *dateNumber(v);
    default:
      return errorValue(ErrorType::VALUE);  // GeoPoint; Formula (a formula text without a result)
  }
}

template <class Op>
CellValue arithmetic(const CellValue& left, const CellValue& right, Op op) {
  const CellValue l = toNumber(left);
  const CellValue r = toNumber(right);
  if (l.isError()) return l;
  if (r.isError()) return r;
  return op(l.asNumber(), r.asNumber());
}

CellValue addOrSubtract(double x, double y, bool subtract) {
  const double result = subtract ? x - y : x + y;
  if (isWhole(x) && isWhole(y)) return integerOrReal(result);
  return realValue(result);
}

CellValue multiply(double x, double y) {
  const double product = x * y;
  if (isWhole(x) && isWhole(y)) {
    // The check divides by x: for x = 0 it fails and the product stays real.
    const auto n = truncateToInt64(product);
    if (n && static_cast<double>(*n) / x == y) return integerValue(*n);
  }
  return realValue(product);
}

CellValue divide(double x, double y) {
  if (y == 0.0) return errorValue(ErrorType::DIV0);
  return realValue(x / y);
}

CellValue negate(const CellValue& operand) {
  const CellValue n = toNumber(operand);
  if (n.isError()) return n;
  const double x = n.asNumber();
  return isWhole(x) ? integerOrReal(-x) : realValue(-x);
}

bool applyComparison(int order, std::string_view op) {
  if (op == "<") return order < 0;
  if (op == "=") return order == 0;
  if (op == ">") return order > 0;
  if (op == "<=") return order <= 0;
  if (op == "<>") return order != 0;
  if (op == ">=") return order >= 0;
  return false;
}

CellValue compare(const CellValue& left, const CellValue& right, std::string_view op) {
  const CellType lt = left.getType();
  const CellType rt = right.getType();
  if (lt == CellType::Empty && rt == CellType::Empty)
    return CellValue(op == "=" || op == "<=" || op == ">=");
  if (lt == CellType::Empty || rt == CellType::Empty) return CellValue(op == "<>");
  if (left.isError()) return left;
  if (right.isError()) return right;

  int order = 0;
  if (lt == CellType::Boolean && rt == CellType::Boolean) {
    order = static_cast<int>(left.asBoolean()) - static_cast<int>(right.asBoolean());
  } else if (lt == CellType::Text || rt == CellType::Text) {
    // std::string compares as unsigned bytes, a prefix first.
    const int c = left.toString().compare(right.toString());
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    const CellValue l = toNumber(left);
    const CellValue r = toNumber(right);
    if (l.isError()) return l;
    if (r.isError()) return r;
    const double x = l.asNumber();
    const double y = r.asNumber();
    order = x < y ? -1 : (x > y ? 1 : 0);  // NaN compares equal
  }
  return CellValue(applyComparison(order, op));
}

CellValue numberLiteral(const std::string& text) {
  if (auto n = numberFromText(text)) return std::move(*n);
  throw InvalidFormulaException("Invalid number literal: " + text);
}

}  // namespace

// The recursive walk of one top-level evaluation.
class FormulaEvaluator::Walk {
 public:
  Walk(const FormulaEvaluator& evaluator, EvaluationContext& ctx)
      : evaluator_(evaluator), ctx_(ctx) {}

  CellValue evaluateNode(const ASTNode& node) {
    DepthGuard guard(ctx_);
    switch (node.type) {
      case NodeType::NumberLiteral:
        return numberLiteral(node.value);
      case NodeType::StringLiteral:
        return CellValue(node.value);
      case NodeType::BooleanLiteral:
        return CellValue(node.value == "TRUE");
      case NodeType::CellReference:
        return evaluateCellReference(node.value);
      case NodeType::FunctionCall:
        return evaluateFunctionCall(node);
      case NodeType::BinaryOp:
        return evaluateBinary(node);
      case NodeType::UnaryOp:
        return evaluateUnary(node);
      default:
        return errorValue(ErrorType::VALUE);  // a range outside a function, a parse error
    }
  }

  CellValue run(const ASTNode& tree);

  // Steps 1-4 of evaluate() for a referenced cell's formula, in this walk's context: failures
  // become values here, except a failure in the formula's first token, which the caller's
  // evaluation handles.
  CellValue evaluateFormulaIn(std::string_view formula) {
    if (!startsFormula(formula)) return CellValue(formula);
    const std::shared_ptr<const ASTNode> tree = evaluator_.trees_.get(formula);
    return evaluateTree(*tree);
  }

  // Step 4 of evaluate(): failures of the walk become error values, except depth, which is meant
  // for the top.
  CellValue evaluateTree(const ASTNode& tree) {
    if (tree.type == NodeType::ParseError) return errorValue(ErrorType::VALUE);
    try {
      return evaluateNode(tree);
    } catch (const CircularReferenceException&) {
      return errorValue(ErrorType::CYCLE);
    } catch (const std::exception&) {
      return errorValue(ErrorType::VALUE);
    }
  }

 private:
  CellValue evaluateCellReference(const std::string& text) {
    const CellAddress address = CellAddress::parse(text);
    if (ctx_.isVisiting(address)) throwCycle("Circular reference: ", text);
    ctx_.recordRead(address);
    if (CellValue remembered; ctx_.recall(addressKey(address), remembered)) return remembered;
    StoredContent content = readCell(ctx_.sheet, address);
    if (content.formula.empty()) return std::move(content.value);
    return evaluateReferencedFormula(address, content.formula);
  }

  struct StoredContent {
    CellValue value;      // empty for an empty cell
    std::string formula;  // empty when the cell has none
  };

  // Kept out of line so that the whole Cell lives only here, not on every frame of a deep
  // chain of references.
  [[gnu::noinline]] static StoredContent readCell(const ISheet& sheet, const CellAddress& address) {
    Cell cell = sheet.getCell(address);
    if (cell.isEmpty()) return {};
    return StoredContent{std::move(cell.data.value), std::move(cell.data.formula)};
  }

  CellValue evaluateReferencedFormula(const CellAddress& address, std::string_view formula) {
    if (ctx_.nested == 0 && ctx_.resumed) {
      for (const auto& [key, value] : *ctx_.resumed)
        if (key == addressKey(address)) return value;
    }
    if (ctx_.depth >= kNativeReferenceDepth) {
      ctx_.suspended = true;
      ctx_.suspendedChain.assign(1, address);
      return {};
    }
    const std::uint64_t hitsBefore = ctx_.cycleHits;
    const std::uint64_t outerReader = ctx_.reader;
    ctx_.push(address);
    ++ctx_.nested;
    ctx_.reader = addressKey(address);
    CellValue result;
    try {
      result = evaluateFormulaIn(formula);
    } catch (...) {
      ctx_.reader = outerReader;
      --ctx_.nested;
      ctx_.pop(address);
      throw;
    }
    ctx_.reader = outerReader;
    --ctx_.nested;
    ctx_.pop(address);
    if (ctx_.suspended) {
      ctx_.suspendedChain.push_back(address);
      return {};
    }
    // A value reached without meeting a cycle does not depend on the path to it.
    if (ctx_.cycleHits == hitsBefore) ctx_.known.emplace(addressKey(address), result);
    return result;
  }

  CellValue evaluateFunctionCall(const ASTNode& node) {
    const std::string& name = node.value;  // the lexer upper-cased it
    std::vector<CellValue> args;
    args.reserve(node.children.size());
    for (const ASTNode& child : node.children) {
      if (child.type == NodeType::RangeReference) {
        if (!evaluator_.functions_.acceptsRanges(name)) return errorValue(ErrorType::VALUE);
        expandRange(child.value, args);
      } else {
        args.push_back(evaluateNode(child));
      }
      if (ctx_.suspended) return {};
    }
    return evaluator_.functions_.call(name, args);
  }

  struct PendingFormula {
    std::size_t argument;  // where its value goes in the argument list
    CellAddress address;
    std::string text;
  };

  // Appends the values of the range's non-empty cells to args, row by row and left to right;
  // a formula cell gets a place holder and an entry in `formulas`. Out of line, so that the
  // walk's state is not on every frame of a deep chain of ranges.
  [[gnu::noinline]] static void collectRange(const ISheet& sheet, const CellRange& range,
                                             std::vector<CellValue>& args,
                                             std::vector<PendingFormula>& formulas) {
    const std::size_t base = args.size();
    bool ordered = true;
    bool first = true;
    CellAddress last;
    walkStoredCells(
        sheet, range,
        [&](const CellAddress& address, const CellValue& value, std::string_view formula) {
          if (!range.contains(address) || (value.isEmpty() && formula.empty())) return true;
          if (!first && !(last < address)) {
            ordered = false;
            return false;
          }
          first = false;
          last = address;
          if (formula.empty()) {
            args.push_back(value);
          } else {
            formulas.push_back(PendingFormula{args.size(), address, std::string(formula)});
            args.emplace_back();
          }
          return true;
        });
    if (ordered) return;

    // A walk in another order: take it again with addresses and sort.
    args.resize(base);
    formulas.clear();
    struct Stored {
      CellAddress address;
      CellValue value;
      std::string formula;
    };
    std::vector<Stored> cells;
    walkStoredCells(
        sheet, range,
        [&](const CellAddress& address, const CellValue& value, std::string_view formula) {
          if (range.contains(address) && !(value.isEmpty() && formula.empty()))
            cells.push_back(Stored{address, value, std::string(formula)});
          return true;
        });
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Stored& a, const Stored& b) { return a.address < b.address; });
    for (Stored& cell : cells) {
      if (!cell.formula.empty())
        formulas.push_back(PendingFormula{args.size(), cell.address, std::move(cell.formula)});
      args.push_back(std::move(cell.value));
    }
  }

  // Appends the values of the range's non-empty cells. Formula cells are evaluated after the
  // walk, so the walk never sees a nested read; only they can be under evaluation, so checking
  // them in order finds a cycle where a cell-by-cell walk would.
  void expandRange(const std::string& text, std::vector<CellValue>& args) {
    std::vector<PendingFormula> formulas;
    const CellRange range = CellRange::parse(text);
    ctx_.recordRead(range);
    collectRange(ctx_.sheet, range, args, formulas);
    for (PendingFormula& f : formulas) {
      if (ctx_.isVisiting(f.address)) throwCycle("Circular reference in range: ", text);
      if (!ctx_.recall(addressKey(f.address), args[f.argument])) {
        args[f.argument] = evaluateReferencedFormula(f.address, f.text);
        if (ctx_.suspended) return;
      }
    }
  }

  // A chain such as =A1+A2+...+A10000 is a tree as high as it is long: its left operands are
  // walked in a loop, so only real nesting recurses.
  CellValue evaluateBinary(const ASTNode& node) {
    if (node.children.size() != 2) return errorValue(ErrorType::VALUE);
    if (node.children[0].type != NodeType::BinaryOp) return evaluateLink(node, nullptr);
    std::vector<const ASTNode*> chain{&node};
    while (chain.back()->children.size() == 2 &&
           chain.back()->children[0].type == NodeType::BinaryOp)
      chain.push_back(&chain.back()->children[0]);
    if (chain.back()->children.size() != 2) return errorValue(ErrorType::VALUE);
    CellValue left;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      left = evaluateLink(**it, it == chain.rbegin() ? nullptr : &left);
      if (ctx_.suspended) return {};
    }
    return left;
  }

  // One operator of a chain; its left operand is given, or evaluated here at the chain's end.
  CellValue evaluateLink(const ASTNode& link, const CellValue* leftValue) {
    if (link.children.size() != 2) return errorValue(ErrorType::VALUE);
    CellValue left = leftValue ? *leftValue : evaluateNode(link.children[0]);
    if (ctx_.suspended) return {};
    const CellValue right = evaluateNode(link.children[1]);
    if (ctx_.suspended) return {};
    return applyBinary(link.op, left, right);
  }

  static CellValue applyBinary(const std::string& op, const CellValue& left,
                               const CellValue& right) {
    if (op == "*") return arithmetic(left, right, multiply);
    if (op == "+")
      return arithmetic(left, right, [](double x, double y) { return addOrSubtract(x, y, false); });
    if (op == "-")
      return arithmetic(left, right, [](double x, double y) { return addOrSubtract(x, y, true); });
    if (op == "/") return arithmetic(left, right, divide);
    if (op == "<" || op == "=" || op == ">" || op == "<=" || op == "<>" || op == ">=")
      return compare(left, right, op);
    return errorValue(ErrorType::VALUE);
  }

  CellValue evaluateUnary(const ASTNode& node) {
    if (node.children.size() != 1 || node.op != "-") return errorValue(ErrorType::VALUE);
    const CellValue operand = evaluateNode(node.children[0]);
    if (ctx_.suspended) return {};
    return negate(operand);
  }

  [[noreturn, gnu::noinline]] void throwCycle(std::string_view what, std::string_view reference) {
    ++ctx_.cycleHits;
    std::string text(what);
    text += reference;
    throw CircularReferenceException(text);
  }

  const FormulaEvaluator& evaluator_;
  EvaluationContext& ctx_;
};

// The cells whose evaluation a suspension handed over, innermost on top; the bottom frame is the
// formula asked for. A frame is evaluated again from its formula once the frames above it are
// done, and then finds their values in `known` or in its own `resumed`.
CellValue FormulaEvaluator::Walk::run(const ASTNode& tree) {
  EvaluationContext& ctx = ctx_;
  struct Frame {
    CellAddress address;
    std::uint64_t hitsBefore = 0;
    ResumedValues resumed;
  };
  try {
    std::vector<Frame> frames(1);
    bool referrerFails = false;  // the top frame's formula failed in its first token
    for (;;) {
      CellValue value;
      if (referrerFails) {
        referrerFails = false;
        value = errorValue(ErrorType::VALUE);
      } else {
        ctx.depth = 0;
        ctx.nested = 0;
        ctx.resumed = &frames.back().resumed;
        ctx.reader =
            frames.size() == 1 ? EvaluationContext::kNoReader : addressKey(frames.back().address);
        try {
          value = frames.size() == 1
                      ? evaluateTree(tree)
                      : evaluateFormulaIn(readFormula(ctx.sheet, frames.back().address));
          if (ctx.suspended) {
            ctx.suspended = false;
            for (auto it = ctx.suspendedChain.rbegin(); it != ctx.suspendedChain.rend(); ++it) {
              frames.push_back(Frame{*it, ctx.cycleHits, {}});
              ctx.push(*it);
            }
            continue;
          }
        } catch (const EvaluationTooDeep&) {
          return errorValue(ErrorType::VALUE);
        } catch (const std::exception&) {
          // Only a referenced formula's first token fails out of evaluateFormulaIn; as in a
          // nested evaluation, the formula that referred to it becomes VALUE.
          referrerFails = true;
        }
      }
      if (frames.size() == 1) return value;
      Frame done = std::move(frames.back());
      frames.pop_back();
      ctx.pop(done.address);
      if (referrerFails) continue;
      if (ctx.cycleHits == done.hitsBefore) {
        ctx.known.emplace(addressKey(done.address), std::move(value));
      } else {
        frames.back().resumed.emplace_back(addressKey(done.address), std::move(value));
      }
    }
  } catch (const std::exception&) {
    return errorValue(ErrorType::VALUE);  // out of memory for the frames or the remembered values
  }
}

FormulaEvaluator::FormulaEvaluator() : retained_(std::make_unique<RetainedValues>()) {}
FormulaEvaluator::~FormulaEvaluator() = default;

CellValue FormulaEvaluator::evaluate(std::string_view formulaText, const ISheet& sheet,
                                     CellAddress cell) const {
  if (!startsFormula(formulaText)) return CellValue(formulaText);
  const std::shared_ptr<const ASTNode> tree =
      trees_.get(formulaText);  // a first-token failure escapes
  if (tree->type == NodeType::ParseError) return errorValue(ErrorType::VALUE);

  EvaluationContext ctx(sheet, cell);
  const auto* counted = dynamic_cast<const ISheetRevision*>(&sheet);
  if (counted) {
    ctx.retained = retained_.get();
    ctx.sheetId = sheet.getId();
    ctx.revision = counted->revision();
  }
  CellValue result = Walk(*this, ctx).run(*tree);
  // Values computed while the sheet changed under a reader are not kept.
  if (counted && counted->revision() == ctx.revision)
    retained_->keep(sheet, ctx.sheetId, ctx.revision, ctx.known, ctx.cellReads, ctx.rangeReads);
  return result;
}

void FormulaEvaluator::cellChanged(const ISheet& sheet, const CellAddress& cell,
                                   std::uint64_t before, std::uint64_t after) const {
  retained_->cellChanged(sheet, sheet.getId(), before, after, addressKey(cell));
}

}  // namespace tablarium
