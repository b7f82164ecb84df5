/*
 * Builds integer, float and boolean items and compares them: equality checks key and kind, then
 * only the value field that kind uses.
 */
#include "host/Descriptor.h"

#include <cstring>

namespace pelhost {

DescriptorItem DescriptorItem::Integer(DescriptorKeyID k, int32 v) { return {k, kInteger, v}; }
DescriptorItem DescriptorItem::Float(DescriptorKeyID k, double v) { return {k, kFloat, 0, v}; }
DescriptorItem DescriptorItem::Boolean(DescriptorKeyID k, bool v) { return {k, kBoolean, 0, 0, v}; }
DescriptorTypeID DescriptorItem::TypeID() const {
  return type == kInteger ? typeInteger : type == kFloat ? typeFloat : typeBoolean;
}
bool DescriptorItem::operator==(const DescriptorItem& o) const {
  if (key != o.key || type != o.type) return false;
  if (type == kInteger) return integer == o.integer;
  // Floats compare by their bytes, so a NaN equals a copy of itself, while 0.0 and -0.0 differ.
  if (type == kFloat) return std::memcmp(&real, &o.real, sizeof real) == 0;
  return boolean == o.boolean;
}

}  // namespace pelhost
