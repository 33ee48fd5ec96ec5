#pragma once
// The file commands as the command table routes them: "open_file", "open_file_bytes",
// "export" and "export_targets".

#include "api/files/export_commands.hpp"
#include "api/files/open_picture.hpp"
