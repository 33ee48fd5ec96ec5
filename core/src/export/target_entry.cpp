/*
 * Binds each member of ExportTarget to its JSON key in static tables built on the first call;
 * later calls return the same description by reference.
 */
#include "export/target_entry.hpp"

namespace vardello::json {

const RecordDescription<ExportTarget>& Record<ExportTarget>::description() {
    static const Member<ExportTarget> members[] = {
        member<&ExportTarget::id>("id"),
        member<&ExportTarget::name>("name"),
        member<&ExportTarget::ext>("ext"),
        member<&ExportTarget::description>("description"),
        member<&ExportTarget::kind>("kind"),
    };
    static const RecordDescription<ExportTarget> d{"ExportTarget", members};
    return d;
}

} // namespace vardello::json
