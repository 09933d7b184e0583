// A control that a caller adds below the parameter rows of a generated rollout.
#pragma once

class Pb2ExtraControl {
 public:
  // Only kind 1, a push button, is laid out.
  virtual int getKind() = 0;
  virtual const char* getCaption() = 0;
  virtual int getId() = 0;

 protected:
  // Not virtual: the three operations above are the whole table plug-ins implement, in that order.
  ~Pb2ExtraControl() = default;
};
