#pragma once
// The built front end, generated into the build at build time.

#include "stored_files.hpp"

namespace vardello {

const StoredFileTable& ui_files();

}  // namespace vardello
