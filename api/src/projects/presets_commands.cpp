// The five preset commands: the presets file through the App's presets cache, and the document
// (for "save_preset" and "apply_preset") under the document lock, never both locks at once.

#include <vector>

#include "api/args/argument_getters.hpp"
#include "api/projects/project_commands.hpp"
#include "api/projects/snapshot_members.hpp"
#include "api/state/state_snapshot.hpp"
#include "json/record.hpp"
#include "presets/preset_commands.hpp"

namespace vardello::api {
namespace {

// "groups": a list of group keys, each a text or an object holding the key alone.
ArgResult<std::vector<PresetGroup>> arg_groups(const json::Json& args) {
    // The conversion is all or nothing: one bad entry refuses the whole list, and the prefix tells
    // the front end which argument was at fault.
    auto groups = json::from_value<std::vector<PresetGroup>>(arg_value(args, "groups"));
    if (!groups) return std::unexpected("groups: " + groups.error().detail());
    return std::move(*groups);
}

// Takes the outcome of work already done, so the snapshot shows the state after the change. A
// failure is answered with its text alone.
CommandReply answer(App& app, std::expected<void, std::string> done) {
    if (!done) return reply_error(std::move(done.error()));
    return state_snapshot(app);
}

CommandReply answer_with_note(App& app, std::expected<std::string, std::string> note) {
    if (!note) return reply_error(std::move(note.error()));
    return snapshot_with_members(app, {{"note", std::move(*note)}});
}

CommandReply save(App& app, const json::Json& args) {
    auto name = arg_string(args, "name");
    if (!name) return reply_error(name.error());
    auto groups = arg_groups(args);
    if (!groups) return reply_error(groups.error());
    // The lock is a temporary that ends with this statement. save_preset therefore runs without
    // it, and the document isn't held up while the presets are dealt with.
    const Settings settings = app.lock_document()->settings.get();
    return answer(app, save_preset(app.presets(), settings, *name, *groups));
}

// The preset is looked up before the document is locked, so an unknown name leaves the document
// alone and the two locks never overlap.
CommandReply apply(App& app, const json::Json& args) {
    auto name = arg_string(args, "name");
    if (!name) return reply_error(name.error());
    auto preset = find_preset(app.presets(), *name);
    if (!preset) return reply_error(preset.error());
    // The document stays locked until apply_preset returns and is released at the end of this
    // statement. Folding the call into the next line would keep it locked while the snapshot is
    // built.
    auto note = apply_preset(*app.lock_document(), *preset);
    return answer_with_note(app, std::move(note));
}

} // namespace

CommandReply presets_command(App& app, std::string_view name, const json::Json& args, std::span<const std::uint8_t>) {
    if (name == "save_preset") return save(app, args);
    if (name == "apply_preset") return apply(app, args);
    if (name == "delete_preset") {
        auto preset = arg_string(args, "name");
        if (!preset) return reply_error(preset.error());
        return answer(app, delete_preset(app.presets(), *preset));
    }
    if (name == "preset_for_new") {
        // Unlike the other names, this one may be absent; the empty optional is then handed on as
        // the choice.
        auto preset = arg_opt_string(args, "name");
        if (!preset) return reply_error(preset.error());
        return answer(app, choose_preset_for_new(app.presets(), *preset));
    }
    if (name == "presets_set_aside") return answer_with_note(app, set_aside_presets_file(app.presets()));
    return reply_error("unknown command " + std::string(name));
}

} // namespace vardello::api
