// The process environment at the Windows edge.
//
// Thread: any; GetEnvironmentVariableW reads the block under its own lock.
#pragma once

#include <optional>
#include <string>

namespace tallowmere {

// The variable's value; absent when it is not set or empty. An empty value
// counts as not set: a folder variable joined with a name would otherwise
// name a path relative to whatever the current directory happens to be.
std::optional<std::wstring> environment_value(const wchar_t* name);

}  // namespace tallowmere
