#include "proxy.hpp"

#include <windows.h>
#include <winhttp.h>

#include "wide.hpp"

namespace tarn::platform {
namespace {

std::string text(const wchar_t* s) { return s ? win::narrow(s) : std::string(); }

struct UserSettings {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG c{};
  ~UserSettings() {
    if (c.lpszAutoConfigUrl) ::GlobalFree(c.lpszAutoConfigUrl);
    if (c.lpszProxy) ::GlobalFree(c.lpszProxy);
    if (c.lpszProxyBypass) ::GlobalFree(c.lpszProxyBypass);
  }
};

struct ProxyInfo {
  WINHTTP_PROXY_INFO i{};
  ~ProxyInfo() {
    if (i.lpszProxy) ::GlobalFree(i.lpszProxy);
    if (i.lpszProxyBypass) ::GlobalFree(i.lpszProxyBypass);
  }
};

// One session for the program's life: WinHTTP keeps the configuration script it
// found and downloaded per session, so that each download does not look again.
class Session {
 public:
  Session()
      : h_(::WinHttpOpen(L"mervanto-tarn", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0)) {}
  ~Session() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

HINTERNET session() {
  static Session s;
  return s.get();
}

// What the configuration script (detected, or at the settings' address) says for
// `url`; nullopt when there is none or it cannot be had, so that the fixed
// settings apply, as Windows does.
std::optional<std::string> from_script(const UserSettings& settings, std::string_view url, std::string_view scheme) {
  if (!settings.c.fAutoDetect && !settings.c.lpszAutoConfigUrl) return std::nullopt;
  if (!session()) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.c.fAutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (settings.c.lpszAutoConfigUrl) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.c.lpszAutoConfigUrl;
  }
  // The user's sign-in is never offered on the first try: a detected script's host
  // is whoever answers DHCP or DNS on this network, and one that challenges would
  // receive the NTLM or Negotiate login.
  options.fAutoLogonIfChallenged = FALSE;
  const std::wstring address = win::widen(std::string(url));
  ProxyInfo info;
  if (!::WinHttpGetProxyForUrl(session(), address.c_str(), &options, &info.i)) {
    // A script the settings name by address, served behind the company's sign-in,
    // is fetched again with the user's own; a detected one never is.
    if (::GetLastError() != ERROR_WINHTTP_LOGIN_FAILURE || !settings.c.lpszAutoConfigUrl) return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS configured{};
    configured.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    configured.lpszAutoConfigUrl = settings.c.lpszAutoConfigUrl;
    configured.fAutoLogonIfChallenged = TRUE;
    if (!::WinHttpGetProxyForUrl(session(), address.c_str(), &configured, &info.i)) return std::nullopt;
  }
  if (info.i.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !info.i.lpszProxy) return std::string();
  return proxy_for_scheme(text(info.i.lpszProxy), scheme);
}

}  // namespace

std::optional<std::string> system_proxy(std::string_view url, std::string_view scheme, std::string_view host) {
  UserSettings settings;
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&settings.c)) return std::nullopt;
  if (auto scripted = from_script(settings, url, scheme)) return scripted;
  if (!settings.c.lpszProxy) return std::nullopt;
  if (bypasses_proxy(text(settings.c.lpszProxyBypass), scheme, host)) return std::string();
  return proxy_for_scheme(text(settings.c.lpszProxy), scheme);
}

}  // namespace tarn::platform
