/*
 * Answers one command by reading the signal request, taking the edited picture and its conversion
 * from the document, and passing both to the CRT simulation.
 */
#include "api/crt/crt_signal_command.hpp"

#include <utility>

#include "api/reply/failure_texts.hpp"
#include "crt/exchange.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"

namespace vardello::api {

CommandReply crt_signal_command(App& app, std::string_view, const json::Json& args, std::span<const std::uint8_t>) {
    const auto request = crt::read_signal_request(args);
    if (!request) return reply_error(request.error());

    // Must live to the end of the function: the conversion arrives as a pointer, and c refers to
    // it until crt_signal_reply has returned.
    const auto document = app.lock_document();
    const Result<RenderedPicture> shown = document_edited_result(*document);
    if (!shown) return reply_error(error_message(shown.error()));
    const Result<const Conversion*> conversion = document_conversion(*document);
    if (!conversion) return reply_error(error_message(conversion.error()));
    const Conversion& c = **conversion;

    // Picture and report come from the edited result, while format, background and palette come
    // from the conversion.
    crt::SignalReply reply =
        crt::crt_signal_reply(*request, shown->picture, shown->report, c.settings.format, c.background, c.palette);
    return reply_value(std::move(reply.description), std::move(reply.payload));
}

} // namespace vardello::api
