// The reader: takes a copy of a body, parses it with pugixml in place, checks every rule pugixml
// leaves to its user, and keeps the fields as a flat list in document order. All or nothing: a
// body that breaks any rule keeps no field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "fieldmap/shared_rules.hpp"

namespace vxlink::fieldmap {

struct Field {
  std::string_view name;   // may be longer than kNameMax: the delivery cuts it
  std::string_view value;  // may be longer than kValueMax: the delivery cuts it
  bool in_group = false;   // inside a group, not directly in the message
};

class Reader {
 public:
  // Drops any earlier parse and copies body. DM_TOOLARGE beyond kBodyMax; DM_BADBODY when it
  // holds a NUL (pugixml would silently stop there). A refused body stays refused until the next
  // take, and parse reports the refusal again.
  Outcome take(std::string_view body);
  // Parses what take copied. DM_FAILURE when nothing was taken; otherwise DM_SUCCESS, or the
  // refusal (DM_BADBODY, DM_TOOLARGE) with no field kept. Parsing twice changes nothing.
  Outcome parse();
  // Drops the body, its tree and its fields; the memory of the largest body so far is kept.
  void clear() noexcept;
  // Also gives back that memory.
  void release() noexcept;

  bool parsed() const noexcept { return phase_ == Phase::parsed; }
  // Status of the last take/parse while no field list is available.
  Outcome refusal() const noexcept;
  // Counts takes, so that a parse state left from an earlier body is recognised as stale.
  std::uint32_t generation() const noexcept { return generation_; }
  const std::vector<Field>& fields() const noexcept { return fields_; }

 private:
  enum class Phase { empty, taken, parsed, refused };

  Outcome build();
  Outcome read_message(pugi::xml_node root);
  Outcome read_children(pugi::xml_node parent, bool in_group);
  Outcome read_element(pugi::xml_node element, bool in_group);
  Outcome refuse(Outcome why);

  Phase phase_ = Phase::empty;
  std::int32_t refusal_status_ = DM_SUCCESS;
  std::string_view refusal_why_;
  std::uint32_t generation_ = 0;
  std::string body_;
  pugi::xml_document doc_;
  std::vector<Field> fields_;
  std::deque<std::string> joined_;  // values that came in several text sections
  std::size_t groups_ = 0;
  bool check_texts_ = false;  // the body holds an '&' or a "]]>": each text is checked
  bool has_equals_ = false;   // the body holds an '=': each element is checked for attributes
};

}  // namespace vxlink::fieldmap
