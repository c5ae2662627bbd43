#pragma once

// Small helpers the panel's routes share: the answer envelope and reading
// request bodies and headers.

#include "panel_store.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>

#include <string>

namespace tessarin::panel {

// {"status":"success","message":...,"data":...} with 200.
QHttpServerResponse success(const Json& data, const std::string& message = "操作成功");
// {"status":"fail","message":...,"data":null} with the given 4xx/5xx status.
QHttpServerResponse failure(int status, const std::string& message);
QHttpServerResponse textAnswer(const QByteArray& contentType, const QByteArray& body, int status = 200);

// A header by name, compared without case; empty when absent.
QByteArray header(const QHttpServerRequest& request, const QByteArray& name);
// The body as an object: JSON or form fields (texts); 422 otherwise.
Json bodyOf(const QHttpServerRequest& request);
// A query parameter, percent-decoded.
std::string queryValue(const QHttpServerRequest& request, const QString& key);

// Field readers that refuse with 422 and a Chinese message.
std::string textField(const Json& body, const char* key, const char* label, bool required = true);
std::int64_t integerField(const Json& body, const char* key, const char* label);

}  // namespace tessarin::panel
