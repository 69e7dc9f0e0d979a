// The exported C functions: each checks its pointers, reads caller texts no further than it may,
// calls the library and returns a status. None lets an exception out.
#include <exception>
#include <new>
#include <span>
#include <string_view>

#include "common/bounded.hpp"
#include "fieldmap.h"
#include "fieldmap/library.hpp"

namespace {

using vxlink::bounded_view;
using vxlink::fieldmap::library;
using vxlink::fieldmap::Outcome;

// Names are read no further than this: far more than any name, so a longer one is refused
// rather than cut into another name.
constexpr std::size_t kNameScan = 1024;

std::string_view name_view(const char* text) noexcept {
  return vxlink::fieldmap::trim_name(bounded_view(text, kNameScan));
}

std::int32_t report(std::string_view call, const Outcome& outcome) noexcept {
  if (!outcome.why.empty()) library().note(call, outcome);
  return outcome.status;
}

std::int32_t null_argument(std::string_view call) noexcept {
  return report(call, {DM_BADPARAM, "NULL argument"});
}

// Runs body, turning any exception into DM_FAILURE and a last-error text.
template <typename Body>
std::int32_t guarded(std::string_view call, Body&& body) noexcept {
  try {
    return report(call, body());
  } catch (const std::bad_alloc&) {
    return report(call, {DM_FAILURE, "out of memory"});
  } catch (...) {
    return report(call, {DM_FAILURE, "internal error"});
  }
}

}  // namespace

extern "C" {

FIELDMAP_API int32_t dmStartFormat(int32_t size, const char* name) {
  if (!name) return null_argument("dmStartFormat");
  return guarded("dmStartFormat", [&] { return library().start_format(size, name_view(name)); });
}

FIELDMAP_API int32_t dmPutNextField(const char* field, const char* value) {
  if (!field || !value) return null_argument("dmPutNextField");
  return guarded("dmPutNextField", [&] {
    return library().put(name_view(field), bounded_view(value, library().value_room()));
  });
}

FIELDMAP_API int32_t dmStartGroup(const char* id) {
  if (!id) return null_argument("dmStartGroup");
  return guarded("dmStartGroup", [&] { return library().start_group(name_view(id)); });
}

FIELDMAP_API int32_t dmEndGroup(const char* id) {
  if (!id) return null_argument("dmEndGroup");
  return guarded("dmEndGroup", [&] { return library().end_group(name_view(id)); });
}

// out holds the size given to dmStartFormat; the library sizes the copy from the message found.
FIELDMAP_API int32_t dmEndFormat(char* out, const char* name) {
  if (!out || !name) {
    if (out) *out = '\0';
    return null_argument("dmEndFormat");
  }
  return guarded("dmEndFormat", [&] { return library().end_format(out, name_view(name)); });
}

FIELDMAP_API int32_t dmStartParse(const char* body) {
  if (!body) return null_argument("dmStartParse");
  return guarded("dmStartParse", [&] {
    return library().start_parse(bounded_view(body, vxlink::fieldmap::kBodyMax + 1));
  });
}

FIELDMAP_API int32_t dmParseMsg(void) {
  return guarded("dmParseMsg", [] { return library().parse(); });
}

FIELDMAP_API int32_t dmGetNextField(char* state, char* name, char* value) {
  if (name) *name = '\0';
  if (value) *value = '\0';
  if (!state || !name || !value) return null_argument("dmGetNextField");
  return guarded("dmGetNextField", [&] {
    const auto delivery = library().next_field(vxlink::fieldmap::StateBytes(state, DM_STATE_SIZE));
    if (delivery.field) {
      vxlink::copy_bounded(std::span<char>(name, DM_NAME_MAX + 1), delivery.field->name);
      vxlink::copy_bounded(std::span<char>(value, DM_VALUE_MAX + 1), delivery.field->value);
    }
    return delivery.outcome;
  });
}

FIELDMAP_API int32_t dmLastFieldInGroup(void) { return library().last_in_group() ? 1 : 0; }

FIELDMAP_API int32_t dmEndParse(void) {
  library().end_parse();
  return DM_SUCCESS;
}

FIELDMAP_API int32_t dmExit(void) {
  library().reset();
  return DM_SUCCESS;
}

FIELDMAP_API const char* dmLastError(void) { return library().last_error(); }

}  // extern "C"
