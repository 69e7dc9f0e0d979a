#include "mqi/core/bags.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <type_traits>
#include <variant>
#include <vector>

namespace vxlink::mqi {
namespace {

enum class Kind { integer, string, bag, inquiry };

struct Item {
  MQLONG selector;
  Kind kind;
  MQLONG number;       // integer value, inquired selector, or nested bag handle
  std::string text;
};

struct Bag {
  bool admin = false;
  bool nested = false;  // a result bag owned by its parent: deleted with it, never alone
  std::vector<Item> items;
};

// String attributes use selectors 2001-4000, nested bag handles 4001-5000; the rest are integers.
bool string_selector(MQLONG s) { return s >= 2001 && s <= 4000; }
bool handle_selector(MQLONG s) { return s >= 4001 && s <= 5000; }
bool integer_selector(MQLONG s) { return (s >= 0 && s <= 2000) || (s >= -8 && s <= -1); }

class BagTable {
 public:
  // Whoever calls find, make or drop_nested holds this already; they do not lock for themselves.
  std::mutex mutex;
  // A map keeps references to its elements valid while others are inserted or erased, which
  // add_result and drop_nested rely on.
  std::map<MQHBAG, Bag> bags;
  // Not wound back when a bag is erased, so a stale handle is not found instead of naming a newer
  // bag.
  MQHBAG next = 1;

  Bag* find(MQHBAG h) {
    auto it = bags.find(h);
    return it == bags.end() ? nullptr : &it->second;
  }
  MQHBAG make(bool admin, bool nested) {
    MQHBAG h = next++;
    bags[h] = Bag{admin, nested, {}};
    return h;
  }
  // Empties the bag but leaves it in the table: delete_bag erases it afterwards, execute refills
  // it.
  void drop_nested(Bag& bag) {
    for (const Item& item : bag.items)
      if (item.kind == Kind::bag) {
        // A result bag is an admin bag and may itself serve as a response, so nesting can go
        // deeper than one level.
        if (Bag* child = find(item.number)) drop_nested(*child);
        bags.erase(item.number);
      }
    bag.items.clear();
  }
};

BagTable& table() {
  static BagTable t;
  return t;
}

// The item of `selector` at `index` (or the only one for MQIND_NONE).
MQLONG locate(Bag& bag, MQLONG selector, MQLONG index, Kind kind, const Item*& out) {
  if (index < MQIND_NONE) return MQRC_INDEX_ERROR;
  std::vector<const Item*> found;
  for (const Item& item : bag.items)
    if (item.selector == selector) found.push_back(&item);
  if (found.empty()) return MQRC_SELECTOR_NOT_PRESENT;
  if (index == MQIND_NONE && found.size() > 1) return MQRC_SELECTOR_NOT_UNIQUE;
  // The index counts from 0 among the items of this selector, in the order they were added: with
  // selectors 2001, 3, 2001 in the bag, index 1 of 2001 is the third item.
  std::size_t i = index == MQIND_NONE ? 0 : static_cast<std::size_t>(index);
  if (i >= found.size()) return MQRC_INDEX_NOT_PRESENT;
  if (found[i]->kind != kind) return MQRC_SELECTOR_WRONG_TYPE;
  // Points into the bag's own vector, so it holds only under the lock and until the items change;
  // inquire_item copies the value out in time.
  out = found[i];
  return MQRC_NONE;
}

// Runs `f` with the mutex held, so no other thread can delete the bag meanwhile. `f` must not call
// a function that locks the table again, since the mutex is not recursive.
template <typename F>
MQLONG with_bag(MQHBAG h, F&& f) {
  BagTable& t = table();
  std::lock_guard lock(t.mutex);
  Bag* bag = t.find(h);
  if (!bag) return MQRC_HBAG_ERROR;
  return f(*bag);
}

struct InquireRequest {
  std::string pattern;
  MQLONG type = MQQT_ALL;
  std::vector<MQLONG> inquiries;
};

// Copies what the command needs, so that execute can drop the lock before it asks the session. A
// repeated name or type overrides the earlier one, items of no interest are skipped, and a missing
// name is an error.
MQLONG read_request(Bag& bag, InquireRequest& req) {
  bool named = false;
  for (const Item& item : bag.items) {
    if (item.selector == MQCA_Q_NAME && item.kind == Kind::string) {
      req.pattern = item.text;
      named = true;
    } else if (item.selector == MQIA_Q_TYPE && item.kind == Kind::integer) {
      req.type = item.number;
    } else if (item.kind == Kind::inquiry) {
      req.inquiries.push_back(item.number);
    }
  }
  if (!named) return MQRC_SELECTOR_NOT_PRESENT;
  if (req.type != MQQT_LOCAL && req.type != MQQT_MODEL && req.type != MQQT_ALL) return MQRC_OPTIONS_ERROR;
  return MQRC_NONE;
}

// Needs the lock held and `response` present in the table, as it is looked up without a check.
// Name and type are reported for each queue, whatever was inquired.
void add_result(BagTable& t, MQHBAG response, MQLONG cc, MQLONG rc, const QueueStatus* queue,
                const std::vector<MQLONG>& inquiries) {
  MQHBAG h = t.make(true, true);
  Bag& child = *t.find(h);
  child.items.push_back({MQIASY_COMP_CODE, Kind::integer, cc, {}});
  child.items.push_back({MQIASY_REASON, Kind::integer, rc, {}});
  if (queue) {
    child.items.push_back({MQCA_Q_NAME, Kind::string, 0, queue->def.name});
    child.items.push_back({MQIA_Q_TYPE, Kind::integer, queue->def.type, {}});
    // An empty list asks for all three attributes below; a list with just MQIA_MAX_Q_DEPTH leaves
    // out the other two.
    auto wanted = [&](MQLONG s) {
      return inquiries.empty() ||
             std::find(inquiries.begin(), inquiries.end(), s) != inquiries.end();
    };
    if (wanted(MQIA_CURRENT_Q_DEPTH))
      child.items.push_back({MQIA_CURRENT_Q_DEPTH, Kind::integer, queue->current_depth, {}});
    if (wanted(MQIA_MAX_Q_DEPTH))
      child.items.push_back({MQIA_MAX_Q_DEPTH, Kind::integer, queue->def.max_depth, {}});
    if (wanted(MQIA_MAX_MSG_LENGTH))
      child.items.push_back({MQIA_MAX_MSG_LENGTH, Kind::integer, queue->def.max_msg_length, {}});
  }
  t.find(response)->items.push_back({MQHA_BAG_HANDLE, Kind::bag, h, {}});
}

}  // namespace

MQLONG create_bag(MQLONG options, MQHBAG& out) {
  if (options != MQCBO_ADMIN_BAG && options != MQCBO_USER_BAG) return MQRC_OPTIONS_ERROR;
  BagTable& t = table();
  std::lock_guard lock(t.mutex);
  out = t.make(options == MQCBO_ADMIN_BAG, false);
  return MQRC_NONE;
}

MQLONG delete_bag(MQHBAG h) {
  BagTable& t = table();
  std::lock_guard lock(t.mutex);
  Bag* bag = t.find(h);
  if (!bag) return MQRC_HBAG_ERROR;
  // Erased alone, it would leave its parent holding a handle to nothing.
  if (bag->nested) return MQRC_SYSTEM_BAG_NOT_DELETABLE;
  // Must come before the erase, which destroys the bag that `bag` points to.
  t.drop_nested(*bag);
  t.bags.erase(h);
  return MQRC_NONE;
}

// Trailing blanks are cut, so a name padded to a fixed width is stored like the bare one; a value
// of blanks alone becomes empty.
MQLONG add_string(MQHBAG h, MQLONG selector, std::string_view value) {
  return with_bag(h, [&](Bag& bag) {
    if (!string_selector(selector)) return MQRC_SELECTOR_ERROR;
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    bag.items.push_back({selector, Kind::string, 0, std::string(value)});
    return MQRC_NONE;
  });
}

MQLONG add_integer(MQHBAG h, MQLONG selector, MQLONG value) {
  return with_bag(h, [&](Bag& bag) {
    if (!integer_selector(selector)) return MQRC_SELECTOR_ERROR;
    bag.items.push_back({selector, Kind::integer, value, {}});
    return MQRC_NONE;
  });
}

MQLONG add_inquiry(MQHBAG h, MQLONG selector) {
  return with_bag(h, [&](Bag& bag) {
    if (!bag.admin) return MQRC_BAG_WRONG_TYPE;
    if (!integer_selector(selector) && !string_selector(selector)) return MQRC_SELECTOR_ERROR;
    // The wanted selector is stored as the value, so all inquiries of a bag share one selector and
    // are counted together.
    bag.items.push_back({MQIACF_INQUIRY, Kind::inquiry, selector, {}});
    return MQRC_NONE;
  });
}

MQLONG count_items(MQHBAG h, MQLONG selector, MQLONG& count) {
  return with_bag(h, [&](Bag& bag) {
    if (selector != MQSEL_ALL_SELECTORS && !integer_selector(selector) &&
        !string_selector(selector) && !handle_selector(selector) && selector != MQIACF_INQUIRY)
      return MQRC_SELECTOR_ERROR;
    // A valid selector that is not in the bag counts 0 and succeeds, whereas the inquire calls
    // report it as not present.
    count = static_cast<MQLONG>(std::count_if(bag.items.begin(), bag.items.end(), [&](const Item& i) {
      return selector == MQSEL_ALL_SELECTORS || i.selector == selector;
    }));
    return MQRC_NONE;
  });
}

namespace {
// `out` is written only on success. The kind decides what an integer result means: a plain number
// or a bag handle.
template <typename T>
MQLONG inquire_item(MQHBAG h, MQLONG selector, MQLONG index, Kind kind, T& out) {
  return with_bag(h, [&](Bag& bag) {
    const Item* item = nullptr;
    MQLONG rc = locate(bag, selector, index, kind, item);
    if (rc == MQRC_NONE) {
      if constexpr (std::is_same_v<T, std::string>) out = item->text;
      else out = item->number;
    }
    return rc;
  });
}
}  // namespace

MQLONG inquire_bag(MQHBAG h, MQLONG selector, MQLONG index, MQHBAG& out) {
  return inquire_item(h, selector, index, Kind::bag, out);
}

MQLONG inquire_string(MQHBAG h, MQLONG selector, MQLONG index, std::string& out) {
  return inquire_item(h, selector, index, Kind::string, out);
}

MQLONG inquire_integer(MQHBAG h, MQLONG selector, MQLONG index, MQLONG& out) {
  return inquire_item(h, selector, index, Kind::integer, out);
}

// Locks the table twice and leaves it free during session.inquire, so a slow queue manager does
// not hold up other threads' bags.
MQLONG execute(Session& session, MQLONG command, MQHBAG options, MQHBAG admin, MQHBAG response,
               MQHOBJ admin_queue, MQHOBJ response_queue) {
  if (options != MQHB_NONE || admin_queue != MQHO_NONE || response_queue != MQHO_NONE)
    return MQRC_OPTIONS_ERROR;
  InquireRequest req;
  {
    BagTable& t = table();
    std::lock_guard lock(t.mutex);
    Bag* request = t.find(admin);
    Bag* answer = t.find(response);
    if (!request || !answer || admin == response) return MQRC_HBAG_ERROR;
    if (!request->admin || !answer->admin) return MQRC_BAG_WRONG_TYPE;
    if (command != MQCMD_INQUIRE_Q) return MQRC_COMMAND_TYPE_ERROR;
    if (MQLONG rc = read_request(*request, req)) return rc;
  }
  std::vector<QueueStatus> queues;
  MQLONG rc = session.inquire(req.pattern, req.type, queues);

  BagTable& t = table();
  std::lock_guard lock(t.mutex);
  Bag* answer = t.find(response);
  // Looked up again because another thread may have deleted the response while the lock was free.
  if (!answer) return MQRC_HBAG_ERROR;
  // Results of an earlier command go first, so a reused response never mixes two answers; after a
  // lost connection it is left empty.
  t.drop_nested(*answer);
  if (rc == MQRC_CONNECTION_BROKEN || rc == MQRC_HCONN_ERROR) return rc;
  if (rc != MQRC_NONE) {
    // A pattern without a match, for example, gives one nested bag with MQCC_FAILED and 2085,
    // while the call itself returns 3008.
    add_result(t, response, MQCC_FAILED, rc, nullptr, req.inquiries);
    return MQRCCF_COMMAND_FAILED;
  }
  for (const QueueStatus& q : queues) add_result(t, response, MQCC_OK, MQRC_NONE, &q, req.inquiries);
  return MQRC_NONE;
}

}  // namespace vxlink::mqi
