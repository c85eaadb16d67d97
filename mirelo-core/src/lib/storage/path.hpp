// Telling a normal object path from one that normalisation would change, without building it.
#pragma once

#include <string_view>

namespace mirelo::storage {

// True when normalize_path would give the path back unchanged, judged cheaply: ends that are
// neither white space nor a leading '/', and no empty segment. Every path a listing gives is
// such a path. False for some normal paths (a non-ASCII end), which then take the long road.
bool is_normal_path(std::string_view path);

}  // namespace mirelo::storage
