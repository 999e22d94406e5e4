#pragma once
// The command a toolbar button or menu item runs. Not the undoable command of the edit history:
// this one only says whether it can run now and runs.
#include <functional>
#include <string>

namespace tablarium::ui::toolbar {

class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual bool canExecute() const = 0;
  virtual void execute() = 0;
  virtual void undo() = 0;
  virtual std::string getDescription() const = 0;
  virtual std::string getName() const = 0;
};

// Name, description and an enabled flag (on at creation) that canExecute reports.
class BaseCommand : public ICommand {
 public:
  BaseCommand(std::string name, std::string description)
      : name_(std::move(name)), description_(std::move(description)) {}
  bool canExecute() const override { return enabled_; }
  std::string getDescription() const override { return description_; }
  std::string getName() const override { return name_; }

 protected:
  std::string name_;
  std::string description_;
  bool enabled_ = true;
};

// A command made of the host's callbacks, each optional. It can run while enabled and while the
// check (when given) agrees; undo needs no check.
class DelegateCommand : public BaseCommand {
 public:
  using Action = std::function<void()>;
  using Check = std::function<bool()>;

  DelegateCommand(std::string name, std::string description, Action executeAction = {},
                  Action undoAction = {}, Check canExecuteCheck = {})
      : BaseCommand(std::move(name), std::move(description)),
        executeAction_(std::move(executeAction)),
        undoAction_(std::move(undoAction)),
        canExecuteCheck_(std::move(canExecuteCheck)) {}

  bool canExecute() const override;
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Does nothing when canExecute is false.
  void execute() override;
  void undo() override;

 private:
  Action executeAction_;
  Action undoAction_;
  Check canExecuteCheck_;
};

}  // namespace tablarium::ui::toolbar
