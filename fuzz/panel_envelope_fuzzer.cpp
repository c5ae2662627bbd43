// A panel answer's body as the client reads it: any bytes under any content
// type give a response (success decided by the "status" word of an object),
// and its parts can be shown as text, never a crash or a runaway recursion.

#include "accel/api/api_response.h"
#include "fuzz_input.h"

#include <QByteArray>

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the declared type.
    static const QByteArray types[] = {"application/json", "application/json; charset=utf-8", "text/html",
                                       "text/plain", ""};
    const QByteArray& type = types[data[0] % (sizeof types / sizeof types[0])];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const ApiJson decoded = ApiResponse::decodeBody(body, type);
    // Null comes from an empty body, or from a JSON body that says null (the
    // value, as the panel sent it; the same "no data" as an empty body).
    if (body.isEmpty() && !decoded.is_null()) fuzz::fail("an empty body gave an answer");
    if (!body.isEmpty() && decoded.is_null() &&
        !(type.toLower().contains("json") && ApiJson::parse(body.constData(), body.constData() + body.size(), nullptr,
                                                            false).is_null()))
        fuzz::fail("a body that is not JSON null gave a null answer");
    for (const int status : {200, 201, 204}) {
        const ApiResponse response = ApiResponse::fromResponse(status, decoded);
        if (response.statusCode != status) fuzz::fail("the status was lost");
        if (decoded.is_object() && decoded.contains("status") &&
            response.success != (decoded["status"].is_string() && decoded["status"] == "success"))
            fuzz::fail("success not decided by the status word");
        (void)ApiResponse::textOf(response.data);
    }
    const ApiResponse failed = ApiResponse::fromError(ApiFailureKind::badResponse, 500, decoded, "x");
    if (!failed.message) fuzz::fail("a failed answer without a message");
    (void)decoded.dump(-1, ' ', false, ApiJson::error_handler_t::replace);
    return 0;
}
