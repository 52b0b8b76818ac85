/*
 * Builds answers, applies the CORS rules and handles the small text work of requests and URLs.
 * install_cors() hooks into the server before and after routing, with allowed_origin() deciding
 * which callers get the headers. The other functions keep no state: they fill in the response they
 * are given or return a new value, and unusable input gives an empty or discarded value instead of
 * an exception.
 */
#include "http_util.hpp"

#include <cctype>

namespace devsvc {

void send_json(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_html(httplib::Response& res, int status, const std::string& html) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(html, "text/html; charset=utf-8");
}

void redirect(httplib::Response& res, const std::string& location) {
  // 303 makes the browser fetch the new location with GET, even after a POST.
  res.status = 303;
  res.set_header("Location", location);
}

bool allowed_origin(std::string_view origin) {
  if (origin == "tarn://localhost") return true;
  for (std::string_view prefix : {"http://127.0.0.1", "http://localhost"}) {
    if (!origin.starts_with(prefix)) continue;
    auto rest = origin.substr(prefix.size());
    if (rest.empty()) return true;
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    for (char c : rest.substr(1))
      if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

void install_cors(httplib::Server& server) {
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    // Preflights end here without reaching a route; the post-routing handler below still runs and
    // adds their headers.
    res.status = 204;
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    std::string origin = req.get_header_value("Origin");
    if (!allowed_origin(origin)) return;
    // The origin is echoed because browsers refuse "*" together with credentials. The answer then
    // differs by origin, which Vary tells caches.
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
    res.set_header("Access-Control-Allow-Credentials", "true");
    res.set_header("Access-Control-Expose-Headers", "Content-Range, X-Supabase-Api-Version, Content-Length");
    if (req.method == "OPTIONS") {
      res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      // The client library's headers, and whatever else the browser announces it will send.
      std::string asked = req.get_header_value("Access-Control-Request-Headers");
      std::string allowed =
          "authorization, apikey, content-type, x-client-info, x-supabase-api-version, accept-profile, "
          "content-profile, prefer, range, x-retry-count, x-region, x-tarn-machine";
      res.set_header("Access-Control-Allow-Headers", asked.empty() ? allowed : allowed + ", " + asked);
      res.set_header("Access-Control-Max-Age", "600");
    }
  });
}

void on_every_method(httplib::Server& server, const std::string& pattern, const httplib::Server::Handler& handler) {
  server.Get(pattern, handler);
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Patch(pattern, handler);
  server.Delete(pattern, handler);
}

std::string bearer_token(const httplib::Request& req) {
  std::string value = req.get_header_value("Authorization");
  // "Bearer " is 7 characters, so a header with nothing after it counts as having no token.
  if (value.size() > 7 && (value.starts_with("Bearer ") || value.starts_with("bearer "))) return value.substr(7);
  return {};
}

nlohmann::json json_body(const httplib::Request& req) {
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  // Arrays, plain values, an empty body and broken JSON all end up discarded, so callers need one
  // check.
  if (!body.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
  return body;
}

std::string url_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: bytes from 0x80 up would be negative as char and index outside
  // digits. The UTF-8 bytes C3 A9 become "%C3%A9".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The query goes in as given, so the caller encodes it first. "/a?x=1#top" with "k=v" gives
// "/a?x=1&k=v#top"; a "?" inside the fragment does not count.
std::string with_query(const std::string& url, const std::string& query) {
  auto hash = url.find('#');
  std::string base = hash == std::string::npos ? url : url.substr(0, hash);
  std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  return base + (base.find('?') == std::string::npos ? "?" : "&") + query + fragment;
}

}  // namespace devsvc
