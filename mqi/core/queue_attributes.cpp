/*
 * Turns attribute values into text and back by going from a table row to the QueueDef member it
 * points at. The public functions pick the command or the stored form and hand over to value_text
 * or set_value, which choose the conversion by the member's type through std::visit. Compile-time
 * checks hold each row's kind and member type together, so the run-time code can rely on the two
 * agreeing.
 */
#include "mqi/core/queue_attributes.hpp"

#include "mqi/core/decimal.hpp"
#include "mqi/core/names.hpp"

#include <cassert>

namespace vxlink::mqi {
namespace {

// Joins several lambdas into one callable with their call operators side by side, so that
// std::visit picks one by member type. A member type added to the variant without a lambda for it
// fails to compile.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The kind says how a value reads; the member says where it goes: they must agree.
constexpr bool kind_fits(const QueueAttribute& a) {
  switch (a.kind) {
    // Bounds are checked for numbers only; equal bounds pass and leave a single value.
    case AttributeKind::number: return std::holds_alternative<MQLONG QueueDef::*>(a.member) && a.low <= a.high;
    case AttributeKind::flag:
      return std::holds_alternative<bool QueueDef::*>(a.member) ||
             std::holds_alternative<std::optional<bool> QueueDef::*>(a.member);
    case AttributeKind::queue_name:
    case AttributeKind::text: return std::holds_alternative<std::string QueueDef::*>(a.member);
  }
  return false;
}

constexpr bool table_fits() {
  for (std::size_t i = 0; i < kQueueAttributes.size(); ++i) {
    const QueueAttribute& a = kQueueAttributes[i];
    if (!kind_fits(a) || a.keyword.empty() || a.catalogue_format < 1) return false;
    // Both sides are truth values: a row kept in a column but without a column name is refused,
    // and so is a column name on a keyed or not_kept row.
    if ((a.embedded == EmbeddedStorage::column) == a.column.empty()) return false;
    // Comparing with the earlier rows is enough to meet each pair once.
    for (std::size_t j = 0; j < i; ++j)
      if (kQueueAttributes[j].keyword == a.keyword) return false;
  }
  return true;
}
static_assert(table_fits(), "each attribute: a unique keyword, a member of its kind, a column exactly when kept in one");

// A flag's two texts in the command form and the stored form.
std::string flag_text(bool value, bool command) { return command ? (value ? "YES" : "NO") : (value ? "1" : "0"); }

// Exact and case-sensitive: yes is refused, and so is 1 in the command form or YES in the stored
// form.
std::optional<bool> read_flag(std::string_view text, bool command) {
  if (text == (command ? "YES" : "1")) return true;
  if (text == (command ? "NO" : "0")) return false;
  return std::nullopt;
}

std::string value_text(const QueueAttribute& a, const QueueDef& def, bool command) {
  return std::visit(Overloaded{[&](MQLONG QueueDef::*m) { return std::to_string(def.*m); },
                               [&](bool QueueDef::*m) { return flag_text(def.*m, command); },
                               [&](std::optional<bool> QueueDef::*m) { return flag_text((def.*m).value_or(false), command); },
                               [&](std::string QueueDef::*m) { return def.*m; }},
                    a.member);
}

// Writes to def only after the text has been accepted, so a false return leaves the old value in
// place.
bool set_value(const QueueAttribute& a, std::string_view text, QueueDef& def, bool command) {
  return std::visit(Overloaded{[&](MQLONG QueueDef::*m) {
                                 // For DEFPRTY, with bounds 0 and 9, the text 9 is stored, while
                                 // 10, -1 and 9x give nullopt and so false.
                                 const auto value = decimal_within<MQLONG>(text, a.low, a.high);
                                 if (value) def.*m = *value;
                                 return value.has_value();
                               },
                               [&](bool QueueDef::*m) {
                                 const auto value = read_flag(text, command);
                                 if (value) def.*m = *value;
                                 return value.has_value();
                               },
                               [&](std::optional<bool> QueueDef::*m) {
                                 const auto value = read_flag(text, command);
                                 if (value) def.*m = *value;
                                 return value.has_value();
                               },
                               [&](std::string QueueDef::*m) {
                                 // Empty text skips the name check because it means no queue. An
                                 // attribute of kind text skips it too and takes whatever it is
                                 // given.
                                 if (a.kind == AttributeKind::queue_name && !text.empty() && !valid_queue_name(text))
                                   return false;
                                 def.*m = text;
                                 return true;
                               }},
                    a.member);
}

}  // namespace

const QueueAttribute* find_queue_attribute(std::string_view keyword) noexcept {
  for (const QueueAttribute& a : kQueueAttributes)
    if (a.keyword == keyword) return &a;
  return nullptr;
}

bool is_set(const QueueAttribute& attribute, const QueueDef& def) noexcept {
  // get_if gives nullptr for the other member types, which have no unset state and so count as
  // set.
  const auto* optional = std::get_if<std::optional<bool> QueueDef::*>(&attribute.member);
  // Reads as def .* (*optional): the inner star yields the member pointer, which .* then applies
  // to def.
  return !optional || (def.**optional).has_value();
}

std::string command_value(const QueueAttribute& attribute, const QueueDef& def) {
  return value_text(attribute, def, true);
}

bool set_command_value(const QueueAttribute& attribute, std::string_view text, QueueDef& def) {
  return set_value(attribute, text, def, true);
}

std::string stored_value(const QueueAttribute& attribute, const QueueDef& def) {
  return value_text(attribute, def, false);
}

bool set_stored_value(const QueueAttribute& attribute, std::string_view text, QueueDef& def) {
  return set_value(attribute, text, def, false);
}

std::string expected_value(const QueueAttribute& attribute) {
  switch (attribute.kind) {
    case AttributeKind::number:
      return "a whole number from " + std::to_string(attribute.low) + " to " + std::to_string(attribute.high);
    case AttributeKind::flag: return "YES or NO";
    case AttributeKind::queue_name: return "a queue name, or '' for none";
    case AttributeKind::text: return "any text";
  }
  // Reached only with a kind that has no case above. The switch has no default, so a compiler can
  // warn about a kind left out.
  assert(false && "every kind has its text");
  return {};
}

std::string_view value_placeholder(const QueueAttribute& attribute) noexcept {
  switch (attribute.kind) {
    case AttributeKind::number: return "n";
    case AttributeKind::flag: return "YES|NO";
    case AttributeKind::queue_name: return "NAME";
    case AttributeKind::text: return "'t'";
  }
  return "";
}

}  // namespace vxlink::mqi
