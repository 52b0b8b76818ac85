#pragma once
// The proxy the system's own settings name for an address. On Windows: the
// user's Internet settings as WinHTTP resolves them (a configuration script,
// found by automatic detection or given by address, then the fixed proxy with
// its exceptions), which is what the browser and the web view follow. Elsewhere
// the system names none, and the environment's variables decide as libcurl
// reads them.
#include <optional>
#include <string>
#include <string_view>

namespace tarn::platform {

// For `url` (whose scheme and host are given as parsed): nullopt when the system
// names nothing for it; "" for a direct connection; else the proxy in libcurl's
// form, "http://host:port" or "socks4://host:port".
std::optional<std::string> system_proxy(std::string_view url, std::string_view scheme, std::string_view host);

// What the Windows implementation shares, written here so that every system
// tests it.

// The proxy a list of the Internet settings names for `scheme`: entries
// separated by ';' or spaces, either "host:port" (every scheme) or
// "scheme=host:port" ("http=a:80;https=b:443;socks=c:1080"). An entry of the
// scheme's own wins over a plain one, and a plain one over SOCKS; "" when the
// list names none for the scheme, which then connects directly, as on Windows.
std::string proxy_for_scheme(std::string_view list, std::string_view scheme);

// True when `scheme`://`host` is one of the exceptions of a bypass list: entries
// separated by ';', ',' or spaces, each a host name or address where '*' stands
// for any text ("*.studio.lan", "10.*"), with an optional scheme before it that
// limits the entry to that scheme ("http://intranet.lan"); "<local>" names every
// host without a dot.
bool bypasses_proxy(std::string_view bypass_list, std::string_view scheme, std::string_view host);

}  // namespace tarn::platform
