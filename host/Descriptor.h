// A scripting descriptor as the host keeps it: the items the plug-in wrote or the host
// plays back, in order.
#pragma once

#include <vector>

#include "platform/pisdk/pi_filter.h"

namespace pelhost {

struct DescriptorItem {
  enum Type { kInteger, kFloat, kBoolean };
  DescriptorKeyID key = 0;
  Type type = kInteger;
  int32 integer = 0;
  double real = 0;
  bool boolean = false;

  static DescriptorItem Integer(DescriptorKeyID k, int32 v);
  static DescriptorItem Float(DescriptorKeyID k, double v);
  static DescriptorItem Boolean(DescriptorKeyID k, bool v);
  DescriptorTypeID TypeID() const;
  bool operator==(const DescriptorItem& o) const;
};
using Descriptor = std::vector<DescriptorItem>;

}  // namespace pelhost
