#pragma once
// The one entry that turns the document's source picture into a converted picture under a
// settings record: normalise, choose the palette, lend every solver the same context, run the
// mode's solver and pack its result into a Conversion.

#include "base/error.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"

namespace vardello {

// `prepared` is null when the document has no source picture; the conversion then frames a
// blank of the mode's pixel size in the matte colour. Prepared sources must have been made for
// these settings (prepared_source_is_current).
Result<Conversion> convert_picture(const NormalizedSettings& settings, const PreparedSource* prepared);

} // namespace vardello
