#pragma once
// What the shell needs of the command layer: the application state, its one constructor for the
// process, and the pure function behind the channel `call`.

#include <memory>

#include "api/dispatch/request_channel.hpp"
#include "api/state/app.hpp"

namespace vardello {

using api::App;
using api::handle_request;
using api::RequestHeader;

// The process's application state, with the user's data folder.
std::unique_ptr<App> app_new();

} // namespace vardello
