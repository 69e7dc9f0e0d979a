// The attributes of a queue definition, one row each: what the admin commands call it, its type and
// range, whether DISPLAY ... ALL shows it, the QueueDef member it fills and how each backend keeps
// it. The command language's parse, display and usage, both backends' encoders and the copy of a
// model queue into a temporary one all walk this table, so an attribute is added here (and as a
// QueueDef member, whose initializer is its default) and nowhere else.
//
// Each value has two texts: the command form (YES/NO for a flag) that DEFINE takes and DISPLAY
// prints, and the stored form (1/0 for a flag) that the embedded store and the broker catalogue
// keep. Numbers, names and text are the same in both.
#pragma once

#include "mqi/core/backend.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vxlink::mqi {

enum class AttributeKind {
  number,      // a whole number within [low, high]
  flag,        // YES or NO
  queue_name,  // a valid queue name, or empty for none
  text,        // anything; the broker catalogue writes its control characters as blanks
};

// Where the embedded queue manager keeps an attribute: a column of its queues table (the
// attributes of the first store format, listed in the SQL of backends/sqlite/attributes.cpp), a
// row of its attributes(object, name, value) table under the keyword (any attribute added since:
// no migration and no SQL), or not at all (the queue manager on one machine has no use for it and
// reports it unset).
enum class EmbeddedStorage { column, keyed, not_kept };

struct QueueAttribute {
  std::string_view keyword;  // as commands write it: MAXDEPTH
  AttributeKind kind;
  MQLONG low = 0, high = 0;  // numbers only
  // The member it fills. An optional one is unset until a DEFINE sets it: DISPLAY ... ALL and an
  // export then leave it out.
  std::variant<MQLONG QueueDef::*, bool QueueDef::*, std::optional<bool> QueueDef::*, std::string QueueDef::*> member;
  EmbeddedStorage embedded;
  std::string_view column = {};  // EmbeddedStorage::column: its column of queues
  // The first format of the broker catalogue whose queue lines hold it (backends/amqp/catalogue.hpp):
  // a catalogue whose queues all keep it at its default is written in an earlier one.
  int catalogue_format = 1;
};

// In the order DISPLAY prints them and an export writes them.
inline constexpr std::array<QueueAttribute, 8> kQueueAttributes{{
    {"MAXDEPTH", AttributeKind::number, 0, 999999999, &QueueDef::max_depth, EmbeddedStorage::column, "maxdepth"},
    {"MAXMSGL", AttributeKind::number, 0, 104857600, &QueueDef::max_msg_length, EmbeddedStorage::column, "maxmsgl"},
    {"DEFPSIST", AttributeKind::flag, 0, 0, &QueueDef::default_persistent, EmbeddedStorage::column, "defpsist"},
    {"DEFPRTY", AttributeKind::number, 0, 9, &QueueDef::default_priority, EmbeddedStorage::column, "defprty"},
    {"DESCR", AttributeKind::text, 0, 0, &QueueDef::description, EmbeddedStorage::column, "descr"},
    {"BOTHRESH", AttributeKind::number, 0, 999999999, &QueueDef::backout_threshold, EmbeddedStorage::keyed, {}, 2},
    {"BOQNAME", AttributeKind::queue_name, 0, 0, &QueueDef::backout_queue, EmbeddedStorage::keyed, {}, 2},
    {"REPLICATED", AttributeKind::flag, 0, 0, &QueueDef::replicated, EmbeddedStorage::not_kept, {}, 3},
}};

// The attribute of `keyword`, or nullptr.
const QueueAttribute* find_queue_attribute(std::string_view keyword) noexcept;

// False while an optional member is unset.
bool is_set(const QueueAttribute& attribute, const QueueDef& def) noexcept;

// The command form of the attribute's value in `def` (an unset flag reads NO).
std::string command_value(const QueueAttribute& attribute, const QueueDef& def);
// Sets the attribute from its command form; false (and `def` unchanged) when the text is not a
// value of it.
bool set_command_value(const QueueAttribute& attribute, std::string_view text, QueueDef& def);
// What a value of the attribute looks like, for the failure of a wrong one: "YES or NO".
std::string expected_value(const QueueAttribute& attribute);
// The placeholder of a value in the usage text: n, YES|NO, NAME, 't'.
std::string_view value_placeholder(const QueueAttribute& attribute) noexcept;

// The stored form, and setting from it; false for a text that is not a value of the attribute.
std::string stored_value(const QueueAttribute& attribute, const QueueDef& def);
bool set_stored_value(const QueueAttribute& attribute, std::string_view text, QueueDef& def);

}  // namespace vxlink::mqi
