/*
 * Answers the run commands in the same pattern: read the arguments, build the program if one is
 * sent, call the runner, and turn the first failure into the reply's error text.
 * build_program_for_run and needs_supercpu each take the document lock for themselves and release
 * it on return, so a command must not hold that lock when it calls them. Looking for VICE and
 * asking a device for its info don't touch the document at all.
 */
#include "api/run/run_commands.hpp"

#include <chrono>

#include "api/args/argument_getters.hpp"
#include "api/reply/failure_texts.hpp"
#include "base/lossy_utf8.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "export/export_target.hpp"
#include "run/base/elapsed.hpp"
#include "run/ultimate/ultimate.hpp"
#include "run/vice/launch.hpp"
#include "run/vice/search.hpp"

namespace vardello::api {
namespace {

run::VicePorts vice_ports(const App& app) {
    return {app.runner_settings().x64sc_monitor_port, app.runner_settings().xscpu64_monitor_port};
}

// The folder is handed on only when one is set; an empty setting leaves the option at its default
// instead of passing an empty path.
run::ViceRunOptions vice_run_options(const App& app) {
    run::ViceRunOptions options;
    if (!app.runner_settings().temp_folder.empty()) options.temp_folder = app.runner_settings().temp_folder;
    return options;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

} // namespace

// The guard is a temporary that lives until the end of this statement, so the mode is read under
// the lock and the lock is gone when the caller continues.
bool needs_supercpu(App& app) { return run::needs_supercpu(app.lock_document()->settings->format); }

std::expected<std::vector<std::uint8_t>, std::string> build_program_for_run(App& app) {
    // One guard covers both the picture and the conversion, so no other command can change the
    // document between the two and the program is built from a single state.
    auto document = app.lock_document();
    auto shown = document_edited_result(*document);
    if (!shown) return std::unexpected(error_message(shown.error()));
    auto conversion = document_conversion(*document);
    if (!conversion) return std::unexpected(error_message(conversion.error()));
    auto program = export_target(**conversion, shown->picture, "prg", ExportOptions{});
    if (!program) return std::unexpected(error_message(program.error()));
    // Moves the bytes out of the local result rather than copying the whole program.
    return std::move(*program);
}

// The reply reports how the program got there, which emulator name was wanted, the time taken and
// the path used.
CommandReply run_vice_command(App& app, std::string_view, const json::Json& args, std::span<const std::uint8_t>) {
    const auto ntsc = arg_opt_bool(args, "ntsc");
    if (!ntsc) return reply_error(ntsc.error());
    const auto configured = arg_opt_path(args, "vice");
    if (!configured) return reply_error(configured.error());

    // Built first: a picture that can't become a program fails before anything is searched for.
    const auto program = build_program_for_run(app);
    if (!program) return reply_error(program.error());
    const bool supercpu = needs_supercpu(app);
    auto emulator = run::locate_vice(supercpu, *configured, run::SearchEnvironment::of_process(), vice_ports(app));
    if (!emulator) return reply_error(run::run_error_message(emulator.error()));
    // An absent "ntsc" counts as false. It is set here because the emulator description exists
    // only once the search has succeeded.
    emulator->ntsc = ntsc->value_or(false);

    const auto ran = run::run_in_vice(*emulator, *program, vice_run_options(app));
    if (!ran) return reply_error(run::run_error_message(ran.error()));
    json::Json answer = json::Json::object();
    answer["how"] = run::run_outcome_text(ran->outcome);
    // This name follows from the picture's mode, not from the path found, so the two can differ
    // when the configured file is called something else.
    answer["machine"] = std::string(run::vice_executable_name(supercpu));
    answer["ms"] = run::elapsed_milliseconds(ran->elapsed);
    answer["vice"] = path_text(emulator->exe_path);
    return reply_value(std::move(answer));
}

// Finding nothing is not a failure here: the reply then holds null under "vice", and only an
// unreadable argument gives an error.
CommandReply vice_find_command(App&, std::string_view, const json::Json& args, std::span<const std::uint8_t>) {
    const auto configured = arg_opt_path(args, "vice");
    if (!configured) return reply_error(configured.error());
    // Always x64sc's: the preference names VICE as a whole, not the emulator of one picture.
    const auto found = run::find_vice_executable(false, *configured, run::SearchEnvironment::of_process());
    json::Json answer = json::Json::object();
    answer["vice"] = found ? json::Json(path_text(*found)) : json::Json(nullptr);
    return reply_value(std::move(answer));
}

CommandReply run_ultimate_command(App& app, std::string_view, const json::Json& args,
                                  std::span<const std::uint8_t>) {
    // Refused before the address is looked at or a program built, since no address could make such
    // a picture run there.
    if (needs_supercpu(app)) return reply_error(std::string(run::kUltimateHasNoSuperCpuText));
    const auto host = arg_opt_string(args, "host");
    if (!host) return reply_error(host.error());
    // Must come before the request below, whose double dereference needs an address to be present.
    if (run::ultimate_address_missing(*host)) return reply_error(std::string(run::kUltimateAddressMissingText));
    const auto program = build_program_for_run(app);
    if (!program) return reply_error(program.error());

    // The time covers the request alone. The address goes as typed: the HTTP client trims it.
    const auto started = std::chrono::steady_clock::now();
    if (auto sent = run::ultimate_run_prg(**host, *program); !sent)
        return reply_error(run::run_error_message(sent.error()));
    json::Json answer = json::Json::object();
    answer["ms"] = run::elapsed_milliseconds(std::chrono::steady_clock::now() - started);
    return reply_value(std::move(answer));
}

CommandReply ultimate_info_command(App&, std::string_view, const json::Json& args, std::span<const std::uint8_t>) {
    const auto host = arg_string(args, "host");
    if (!host) return reply_error(host.error());
    auto info = run::ultimate_get_info(*host);
    if (!info) return reply_error(run::run_error_message(info.error()));
    // The turbo's setting is a bonus: when it can't be read the info goes out without it.
    if (const auto turbo = run::ultimate_config_item(*host, run::kTurboCategory, run::kTurboItem)) {
        // A null info is made an object so that the setting has somewhere to go: null becomes an
        // object with "turbo_control" alone.
        if (info->is_null()) *info = json::Json::object();
        // An info that is no object has no place for it and goes out as the device sent it.
        if (info->is_object()) (*info)["turbo_control"] = find_value_deep(*turbo, "current").value_or(nullptr);
    }
    return reply_value(std::move(*info));
}

} // namespace vardello::api
