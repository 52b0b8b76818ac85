#pragma once
// Pieces every route shares: JSON answers, CORS, bearer tokens, URL and HTML text.
#include <httplib.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace devsvc {

void send_json(httplib::Response& res, int status, const nlohmann::json& body);
void send_html(httplib::Response& res, int status, const std::string& html);
void redirect(httplib::Response& res, const std::string& location);

// The program's web view origin ("tarn://localhost") and loopback pages of any port.
bool allowed_origin(std::string_view origin);
// Answers preflight requests and adds the CORS headers to every answer for an allowed origin.
void install_cors(httplib::Server& server);

// One handler for GET, POST, PUT, PATCH and DELETE of a path pattern: the handler itself
// answers the methods it refuses, as the hosted service does.
void on_every_method(httplib::Server& server, const std::string& pattern, const httplib::Server::Handler& handler);

// The token of an "Authorization: Bearer …" header, empty when there is none.
std::string bearer_token(const httplib::Request& req);
// The body as a JSON object; a discarded value when it is not one.
nlohmann::json json_body(const httplib::Request& req);

std::string url_encode(std::string_view text);
std::string html_escape(std::string_view text);
// Adds "key=value" to the query of `url`, before any fragment.
std::string with_query(const std::string& url, const std::string& query);

}  // namespace devsvc
