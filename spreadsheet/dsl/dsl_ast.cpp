/*
 * Renders a parsed operation as text and walks its nodes. The toString methods build on one
 * another: the operation asks its sources, conditions, sort keys and output for their text, and a
 * source asks its filter. The accept methods send each node to the visitor overload for its own
 * class. The base visitor passes the walk on to child nodes, while the printer overrides it to add
 * headings, keeping its text and current depth in output_ and indent_ across the calls.
 */
#include "spreadsheet/dsl/dsl_ast.h"

namespace tablarium {

namespace {

// Quotes mark text, so the string "2" and the number 2 read differently; lists recurse, so text
// inside them is quoted too.
std::string conditionValueText(const DSLValue& value) {
  if (const auto* text = std::get_if<std::string>(&value.data)) return "\"" + *text + "\"";
  if (const auto* list = value.list()) {
    std::string out = "[";
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out += ", ";
      out += conditionValueText((*list)[i]);
    }
    return out + "]";
  }
  return dslValueText(value);
}

// The separator goes before each element but the first, and an empty vector gives an empty string.
// The pointers are dereferenced unchecked, so none may be null.
template <typename T>
std::string joined(const std::vector<std::unique_ptr<T>>& nodes, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += separator;
    out += nodes[i]->toString();
  }
  return out;
}

}  // namespace

std::string ConditionNode::toString() const {
  return op + " " + conditionValueText(value);
}
// Here *this is statically a ConditionNode, which picks the overload; moving this body to the base
// class would lose that type.
void ConditionNode::accept(ASTVisitor& visitor) const {
  visitor.visit(*this);
}

std::string DataSourceNode::toString() const {
  std::string out = alias + ": " + sheetName + "." + column;
  if (filter) out += " " + filter->toString();
  return out;
}
void DataSourceNode::accept(ASTVisitor& visitor) const {
  visitor.visit(*this);
}

std::string JoinCondition::toString() const {
  return leftAlias + "." + leftColumn + " " + op + " " + rightAlias + "." + rightColumn;
}
void JoinCondition::accept(ASTVisitor& visitor) const {
  visitor.visit(*this);
}

std::string SortSpec::toString() const {
  std::string out = alias;
  if (!column.empty()) out += "." + column;
  return out + (ascending ? " asc" : " desc");
}
void SortSpec::accept(ASTVisitor& visitor) const {
  visitor.visit(*this);
}

std::string OutputSpec::toString() const {
  return sheetName + "." + cell;
}
void OutputSpec::accept(ASTVisitor& visitor) const {
  visitor.visit(*this);
}

// Sections without content are left out.
std::string OperationNode::toString() const {
  std::string out = operationType;
  if (!modifier.empty()) out += "/" + modifier;
  out += " [\n";
  for (const auto& source : sources) out += "  " + source->toString() + "\n";
  if (!onConditions.empty()) out += "  on: " + joined(onConditions, " ") + "\n";
  if (!whereConditions.empty()) out += "  where: " + joined(whereConditions, " and ") + "\n";
  if (!sortSpecs.empty()) out += "  sort: " + joined(sortSpecs, ", ") + "\n";
  if (!groupBy.empty()) {
    out += "  by: ";
    for (std::size_t i = 0; i < groupBy.size(); ++i) out += (i > 0 ? ", " : "") + groupBy[i];
    out += "\n";
  }
  // A limit of 0 is printed here, although the interpreter treats it like -1 and keeps all rows.
  if (limit >= 0) out += "  limit: " + std::to_string(limit) + "\n";
  if (output) out += "  to: " + output->toString() + "\n";
  return out + "]";
}
void OperationNode::accept(ASTVisitor& visitor) const {
  visitor.visit(*this);
}

// Children are reached through accept, so a derived visitor's overrides are called. The limit and
// the group-by names are not nodes; a visitor that needs them must read them from the operation.
void BaseASTVisitor::visit(const OperationNode& node) {
  for (const auto& n : node.sources) n->accept(*this);
  for (const auto& n : node.onConditions) n->accept(*this);
  for (const auto& n : node.whereConditions) n->accept(*this);
  for (const auto& n : node.sortSpecs) n->accept(*this);
  if (node.output) node.output->accept(*this);
}

void BaseASTVisitor::visit(const DataSourceNode& node) {
  if (node.filter) node.filter->accept(*this);
}

void ASTPrinter::line(const std::string& text) {
  // At depth 2 this adds four spaces. The depth must not be negative, as the cast would make it a
  // huge count.
  output_.append(static_cast<std::size_t>(2 * indent_), ' ');
  output_ += text;
  output_ += '\n';
}

void ASTPrinter::visit(const OperationNode& node) {
  const std::int32_t start = indent_;
  line("Operation: " + node.operationType + (node.modifier.empty() ? "" : "/" + node.modifier));
  ++indent_;
  // Generic because each member vector has its own element type. From depth 0, the heading is
  // indented two spaces and its members four.
  const auto group = [&](const char* heading, const auto& members) {
    if (members.empty()) return;
    line(heading);
    ++indent_;
    for (const auto& m : members) m->accept(*this);
    --indent_;
  };
  group("Sources:", node.sources);
  group("ON Conditions:", node.onConditions);
  group("WHERE Conditions:", node.whereConditions);
  group("Sort Specs:", node.sortSpecs);
  if (node.limit >= 0) line("Limit: " + std::to_string(node.limit));
  if (node.output) {
    line("Output:");
    ++indent_;
    node.output->accept(*this);
    --indent_;
  }
  indent_ = start;
}

// Does not descend into the filter: the source's own text already ends with it, so a visit would
// print it twice.
void ASTPrinter::visit(const DataSourceNode& node) {
  item(node);
}

}  // namespace tablarium
