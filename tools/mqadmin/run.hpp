// Runs the command language against a connection and prints the answers.
#pragma once

#include "core/backend.hpp"
#include "script.hpp"

#include <cstdio>
#include <string_view>

namespace vxlink::mqadmin {

// Runs every statement of `script`; answers go to `out`, failures to `err` as
// "line N: VERB OBJECT(NAME): MQRC code (text)". Returns the number of failed statements.
int run_script(mqi::Session& session, std::string_view script, std::FILE* out, std::FILE* err);

}  // namespace vxlink::mqadmin
