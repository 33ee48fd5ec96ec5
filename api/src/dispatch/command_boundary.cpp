/*
 * Creates the application state on the data folder for the shell.
 */
#include "api/dispatch/command_boundary.hpp"

#include "presets/presets_cache.hpp"

namespace vardello {

std::unique_ptr<App> app_new() { return std::make_unique<App>(data_folder()); }

} // namespace vardello
