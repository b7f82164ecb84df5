#include "host/Descriptor.h"

#include <cstring>

namespace pelhost {

DescriptorItem DescriptorItem::Integer(DescriptorKeyID k, int32 v) {
  DescriptorItem d;
  d.key = k;
  d.type = kInteger;
  d.integer = v;
  return d;
}
DescriptorItem DescriptorItem::Float(DescriptorKeyID k, double v) {
  DescriptorItem d;
  d.key = k;
  d.type = kFloat;
  d.real = v;
  return d;
}
DescriptorItem DescriptorItem::Boolean(DescriptorKeyID k, bool v) {
  DescriptorItem d;
  d.key = k;
  d.type = kBoolean;
  d.boolean = v;
  return d;
}
DescriptorTypeID DescriptorItem::TypeID() const {
  return type == kInteger ? typeInteger : type == kFloat ? typeFloat : typeBoolean;
}
bool DescriptorItem::operator==(const DescriptorItem& o) const {
  if (key != o.key || type != o.type) return false;
  if (type == kInteger) return integer == o.integer;
  if (type == kFloat) return std::memcmp(&real, &o.real, sizeof real) == 0;
  return boolean == o.boolean;
}

}  // namespace pelhost
