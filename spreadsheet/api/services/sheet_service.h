#pragma once
// A workbook's sheets: their order, their names and which one is active. Names have their blanks
// turned into "_" and are cut to 16 bytes at a character boundary; they are unique and compared
// exactly. The list never loses its last sheet through deleteSheet, and while it is not empty
// the active index stays below its length.
//
// Owns its sheets; a Sheet* handed out lives until that sheet is deleted or the service is
// disposed or destroyed. One caller at a time: nothing here locks.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/result.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

class Sheet;

class ISheetService : public IService {
 public:
  virtual Result<Sheet*> createSheet(std::string_view name) = 0;
  virtual Result<Sheet*> getSheet(std::size_t index) const = 0;
  virtual Result<Sheet*> getSheetByName(std::string_view name) const = 0;
  virtual Result<void> deleteSheet(std::size_t index) = 0;
  virtual Result<void> deleteSheetByName(std::string_view name) = 0;
  virtual Result<void> renameSheet(std::size_t index, std::string_view newName) = 0;
  virtual std::size_t getSheetCount() const = 0;
  virtual std::vector<std::string> getSheetNames() const = 0;
  virtual Result<void> moveSheet(std::size_t from, std::size_t to) = 0;
  virtual Result<Sheet*> copySheet(std::size_t index, std::string_view name) = 0;
  virtual bool hasSheet(std::string_view name) const = 0;
  virtual Result<std::size_t> getSheetIndex(std::string_view name) const = 0;
};

class SheetService : public ISheetService {
 public:
  static constexpr std::size_t kMaxNameBytes = 16;

  SheetService();
  ~SheetService() override;
  SheetService(const SheetService&) = delete;
  SheetService& operator=(const SheetService&) = delete;

  // Creates "Sheet1" when there is no sheet; once only.
  void initialize() override;
  void dispose() override;
  bool isReady() const override { return initialized_ && !sheets_.empty(); }

  // An empty name gets the first free "Sheet<n>" from n = count + 1. The active index stays.
  Result<Sheet*> createSheet(std::string_view name) override;
  Result<Sheet*> getSheet(std::size_t index) const override;
  Result<Sheet*> getSheetByName(std::string_view name) const override;
  Result<Sheet*> findSheet(std::string_view name) const { return getSheetByName(name); }
  // The sheet that followed a deleted active one becomes active (or the new last one).
  Result<void> deleteSheet(std::size_t index) override;
  Result<void> deleteSheetByName(std::string_view name) override;
  Sheet* getActiveSheet() const;
  // Ignored unless index < count.
  void setActiveSheet(std::size_t index);
  std::size_t getActiveIndex() const noexcept { return active_; }
  std::size_t getSheetCount() const override { return sheets_.size(); }
  std::size_t count() const { return sheets_.size(); }
  std::vector<std::string> getSheetNames() const override;
  Result<void> renameSheet(std::size_t index, std::string_view newName) override;
  Result<void> renameSheetByName(std::string_view oldName, std::string_view newName);
  // A forward move lands just before the sheet that was at `to`; the active sheet stays active.
  Result<void> moveSheet(std::size_t from, std::size_t to) override;
  // Always refused after the index check: "Copy not implemented yet".
  Result<Sheet*> copySheet(std::size_t index, std::string_view name) override;
  bool hasSheet(std::string_view name) const override;
  Result<std::size_t> getSheetIndex(std::string_view name) const override;
  std::vector<Sheet*> getAllSheets() const;
  // Takes `sheets` in their order in place of the current ones; the first becomes active. The
  // first keeps its name as it is; every other name must be one createSheet would keep, and no
  // two may be equal, else "Failed to add sheet: <name>" and nothing changes. On success
  // `sheets` holds the replaced sheets, so the caller decides when they go.
  Result<void> replaceSheets(std::vector<std::unique_ptr<Sheet>>& sheets);

  // Blanks to "_", then at most 16 bytes without splitting a UTF-8 character.
  static std::string normalizeName(std::string_view name);

 private:
  std::vector<std::unique_ptr<Sheet>> sheets_;
  std::size_t active_ = 0;
  bool initialized_ = false;
};

}  // namespace tablarium
