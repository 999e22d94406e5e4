#pragma once
// The query language's syntax tree: one operation with its sources, conditions, sort keys and
// output, each node with a text form, a visitor over the nodes and a printer that renders an
// operation as an indented outline. A tree is built once by the parser and owns its children.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/dsl/dsl_value.h"

namespace tablarium {

class ASTVisitor;

class DSLASTNode {
 public:
  virtual ~DSLASTNode() = default;
  virtual std::string toString() const = 0;
  virtual void accept(ASTVisitor& visitor) const = 0;
};

// One comparison against a constant; the column is that of the source it filters. The empty
// condition (from an empty text) has an empty operator and a null value.
class ConditionNode : public DSLASTNode {
 public:
  ConditionNode() = default;
  ConditionNode(std::string anOperator, DSLValue constant)
      : op(std::move(anOperator)), value(std::move(constant)) {}
  std::string toString() const override;  // `= "Paris"`, `in ["x", 2]`, ` null`
  void accept(ASTVisitor& visitor) const override;

  std::string op;  // "=", "!=", "<", ">", "<=", ">=", "in", "not in" or empty
  DSLValue value;
};

class DataSourceNode : public DSLASTNode {
 public:
  std::string toString() const override;  // "a: Sales.A", then " " and the filter
  void accept(ASTVisitor& visitor) const override;

  std::string alias;
  std::string sheetName;
  std::string column;  // as written
  std::unique_ptr<ConditionNode> filter;
};

class JoinCondition : public DSLASTNode {
 public:
  std::string toString() const override;  // "a.A = b.A"
  void accept(ASTVisitor& visitor) const override;

  std::string leftAlias;
  std::string leftColumn;
  std::string op = "=";
  std::string rightAlias;
  std::string rightColumn;
};

class SortSpec : public DSLASTNode {
 public:
  std::string toString() const override;  // "a.B desc", "a asc"
  void accept(ASTVisitor& visitor) const override;

  std::string alias;
  std::string column;  // may be empty
  bool ascending = true;
};

class OutputSpec : public DSLASTNode {
 public:
  std::string toString() const override;  // "Report.A1"
  void accept(ASTVisitor& visitor) const override;

  std::string sheetName;
  std::string cell;
};

class OperationNode : public DSLASTNode {
 public:
  OperationNode(std::string type, std::string modifierWord)
      : operationType(std::move(type)), modifier(std::move(modifierWord)) {}
  std::string toString() const override;
  void accept(ASTVisitor& visitor) const override;

  std::string operationType;  // lower case
  std::string modifier;       // lower case, empty for none
  std::vector<std::unique_ptr<DataSourceNode>> sources;
  std::vector<std::unique_ptr<JoinCondition>> onConditions;
  std::vector<std::unique_ptr<ConditionNode>> whereConditions;
  std::vector<std::unique_ptr<SortSpec>> sortSpecs;
  std::vector<std::string> groupBy;  // "alias.column" or a bare name
  std::int32_t limit = -1;           // -1: none
  std::unique_ptr<OutputSpec> output;
};

class ASTVisitor {
 public:
  virtual ~ASTVisitor() = default;
  virtual void visit(const OperationNode& node) = 0;
  virtual void visit(const DataSourceNode& node) = 0;
  virtual void visit(const ConditionNode& node) = 0;
  virtual void visit(const JoinCondition& node) = 0;
  virtual void visit(const SortSpec& node) = 0;
  virtual void visit(const OutputSpec& node) = 0;
};

// Walks an operation: sources, ON conditions, WHERE conditions, sort specs, then the output;
// a source's filter from the source. Does nothing else.
class BaseASTVisitor : public ASTVisitor {
 public:
  void visit(const OperationNode& node) override;
  void visit(const DataSourceNode& node) override;
  void visit(const ConditionNode&) override {}
  void visit(const JoinCondition&) override {}
  void visit(const SortSpec&) override {}
  void visit(const OutputSpec&) override {}
};

// An operation as an outline, two spaces per level: "Operation: join/left", "Sources:",
// "- a: Sales.A", ... The group-by list is not printed.
class ASTPrinter : public BaseASTVisitor {
 public:
  void visit(const OperationNode& node) override;
  void visit(const DataSourceNode& node) override;
  void visit(const ConditionNode& node) override { item(node); }
  void visit(const JoinCondition& node) override { item(node); }
  void visit(const SortSpec& node) override { item(node); }
  void visit(const OutputSpec& node) override { item(node); }
  const std::string& getOutput() const noexcept { return output_; }

 private:
  void line(const std::string& text);
  void item(const DSLASTNode& node) { line("- " + node.toString()); }

  std::string output_;
  std::int32_t indent_ = 0;
};

}  // namespace tablarium
