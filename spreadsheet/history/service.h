#pragma once
// The lifecycle every service of the facade shares: initialize sets it ready, dispose forgets
// its sheet and clears the flag, isReady tells the flag (and, for services that work on a sheet,
// whether one was handed over).
namespace tablarium {

class IService {
 public:
  virtual ~IService() = default;
  virtual void initialize() = 0;
  virtual void dispose() = 0;
  virtual bool isReady() const = 0;
};

}  // namespace tablarium
