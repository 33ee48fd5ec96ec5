/*
 * Tells the record engine how the project records map to JSON: each member's key, what happens
 * when it is absent and when it is written. The same descriptions serve saving and opening, so
 * changing a key here changes both. Each is a function-local static, built on first use and then
 * shared.
 */
#include "project/project_file.hpp"

#include "settings/settings_json.hpp"

namespace vardello::json {

const RecordDescription<ImportFile>& Record<ImportFile>::description() {
    static const Member<ImportFile> members[] = {
        member<&ImportFile::name>("name", Absent::fails),
        member<&ImportFile::read_as>("read_as", Absent::fails),
        member<&ImportFile::settings>("settings", Absent::fails),
        data_member<&ImportFile::picture>("picture", Absent::fails),
    };
    static const RecordDescription<ImportFile> d{"ImportFile", members,
                                                 [] { return ImportFile{{}, {}, settings_default(), {}}; }};
    return d;
}

// Nothing here ties the mask to the sizes; selection_from_file checks that later, so read_project
// can drop one bad selection and keep the project.
const RecordDescription<SelectionFile>& Record<SelectionFile>::description() {
    static const Member<SelectionFile> members[] = {
        member<&SelectionFile::name>("name", Absent::fails),
        member<&SelectionFile::w>("w", Absent::fails),
        member<&SelectionFile::h>("h", Absent::fails),
        member<&SelectionFile::px>("px", Absent::fails),
        data_member<&SelectionFile::mask>("mask", Absent::fails),
    };
    static const RecordDescription<SelectionFile> d{"SelectionFile", members};
    return d;
}

const RecordDescription<ProjectFile>& Record<ProjectFile>::description() {
    // Only the version number and the settings must be present. Members marked when_present stay
    // out of the file when they hold nothing.
    static const Member<ProjectFile> members[] = {
        member<&ProjectFile::vardello>("vardello", Absent::fails),
        member<&ProjectFile::settings>("settings", Absent::fails),
        // The writer makes the source's two places from the paths as they are (one climbing up to
        // three folders), so they are read past kLongestText, up to a bound of their own that the
        // writer keeps too.
        path_member<&ProjectFile::source>("source"),
        path_member<&ProjectFile::source_abs>("source_abs"),
        data_member<&ProjectFile::edits>("edits"),
        data_member<&ProjectFile::sketch>("sketch", Absent::takes_default, Written::when_present),
        member<&ProjectFile::imported>("imported", Absent::takes_default, Written::when_present),
        member<&ProjectFile::painted>("painted", Absent::takes_default, Written::when_present),
        member<&ProjectFile::selections>("selections", Absent::takes_default, Written::when_present),
        member<&ProjectFile::recovery>("recovery", Absent::takes_default, Written::when_present),
    };
    // The values are positional and follow the field order of ProjectFile, so a new field needs
    // its place here too.
    static const RecordDescription<ProjectFile> d{
        "ProjectFile", members, [] { return ProjectFile{0, settings_default(), {}, {}, {}, {}, {}, {}, {}, nullptr}; }};
    return d;
}

// The key must stay the one ProjectFile writes; a copy without it ends up with null, which
// read_recovery_meta reports as none.
const RecordDescription<Info>& Record<Info>::description() {
    static const Member<Info> members[] = {member<&Info::recovery>("recovery")};
    static const RecordDescription<Info> d{"Info", members, [] { return Info{nullptr}; }};
    return d;
}

} // namespace vardello::json
